#include "platform/PlatformFactory.h"

#include "platform/generic/GenericPlatform.h"
#ifdef TAVREL_HAVE_X11
#include "platform/x11/X11Platform.h"
#endif
#ifdef TAVREL_HAVE_WAYLAND
#include "platform/wayland/WaylandPlatform.h"
#endif

#include <cstdio>

namespace PlatformFactory {

void prepareEnvironment() {
#ifdef TAVREL_HAVE_X11
    X11Platform::preferXcbUnderWayland();
#endif
    // Without any display, or without Qt's Wayland plugin where only Wayland is there, Qt would
    // abort; Tavrel keeps its history and socket commands instead.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland;offscreen");
}

namespace {

std::unique_ptr<Platform> createBase() {
#ifdef TAVREL_HAVE_X11
    if (std::unique_ptr<Platform> x11 = X11Platform::create())
        return x11;
#endif
    std::fputs("Tavrel: no X server reachable; the global shortcut, automatic pasting and the "
               "application in front are unavailable.\n",
               stderr);
    return GenericPlatform::create();
}

} // namespace

std::unique_ptr<Platform> create() {
    std::unique_ptr<Platform> platform = createBase();
#ifdef TAVREL_HAVE_WAYLAND
    WaylandPlatform::takeOver(*platform);
#endif
    return platform;
}

} // namespace PlatformFactory
