/*
 * Builds a Platform by filling in its services one by one and hands ownership of the whole to the
 * caller. The pasteboard is given a reference to the clipboard, which belongs to Qt, so the
 * application object has to exist before create() runs.
 */
#include "platform/generic/GenericPlatform.h"

#include "platform/generic/GenericAccessibility.h"
#include "platform/generic/GenericBeeper.h"
#include "platform/generic/GenericHotKeyService.h"
#include "platform/generic/GenericMouseMonitor.h"
#include "platform/generic/GenericPasteKeystroke.h"
#include "platform/generic/GenericPasteboard.h"
#include "platform/generic/GenericWorkspace.h"

#include <QGuiApplication>

namespace GenericPlatform {

std::unique_ptr<Platform> create() {
    auto platform = std::make_unique<Platform>();
    // Dereferenced at once: without an application there is no clipboard to refer to.
    platform->pasteboard = std::make_unique<GenericPasteboard>(*QGuiApplication::clipboard());
    platform->workspace = std::make_unique<GenericWorkspace>();
    platform->hotKeys = std::make_unique<GenericHotKeyService>();
    platform->accessibility = std::make_unique<GenericAccessibility>();
    platform->pasteKeystroke = std::make_unique<GenericPasteKeystroke>();
    platform->mouseMonitor = std::make_unique<GenericMouseMonitor>();
    platform->beeper = std::make_unique<GenericBeeper>();
    return platform;
}

} // namespace GenericPlatform
