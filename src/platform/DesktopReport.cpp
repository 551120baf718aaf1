/*
 * Passes one report, starting from its defaults, through four services in turn; all four pointers
 * must be set.
 */
#include "platform/DesktopReport.h"

#include "platform/Platform.h"

DesktopReport DesktopReport::of(const Platform& platform) {
    DesktopReport report;
    platform.pasteboard->describe(report);
    platform.accessibility->describe(report);
    platform.pasteKeystroke->describe(report);
    platform.hotKeys->describe(report);
    return report;
}
