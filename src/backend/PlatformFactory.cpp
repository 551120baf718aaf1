/*
 * Sets up Qt's platform choice through the environment, then builds a single Platform in layers:
 * X11 or the generic backend as the base, with Wayland offered a takeover of that base. The build
 * flags drop whole layers, so each step must also work without the others.
 */
#include "backend/PlatformFactory.h"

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
    // Comes before the check below, so that a QT_QPA_PLATFORM set here is respected there.
    X11Platform::preferXcbUnderWayland();
#endif
    // Without any display, or without Qt's Wayland plugin where only Wayland is there, Qt would
    // abort; Tavrel keeps its history and socket commands instead.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // Qt tries the listed names in order, so offscreen takes over when the wayland plugin cannot
    // start.
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland;offscreen");
}

std::unique_ptr<Platform> create() {
    std::unique_ptr<Platform> platform;
#ifdef TAVREL_HAVE_X11
    platform = X11Platform::create();
#endif
    // Noted before the generic fallback fills the pointer, which then no longer tells whether X11
    // was found.
    const bool hasX = platform != nullptr;
    if (!platform)
        platform = GenericPlatform::create();
    bool hasWayland = false;
#ifdef TAVREL_HAVE_WAYLAND
    std::unique_ptr<BridgedClipboard> xwaylandClipboard;
#ifdef TAVREL_HAVE_X11
    if (hasX)
        xwaylandClipboard = X11Platform::bridgedClipboard();
#endif
    hasWayland = WaylandPlatform::takeOver(*platform, std::move(xwaylandClipboard));
#endif
    if (!hasX && !hasWayland)
        std::fputs(
            "Tavrel: no X server or Wayland compositor reachable; the global shortcut, automatic pasting "
            "and the application in front are unavailable.\n",
            stderr);
    return platform;
}

bool hasLostXWayland() {
#if defined(TAVREL_HAVE_X11) && defined(TAVREL_HAVE_WAYLAND)
    return X11Platform::hasLostServer() && WaylandPlatform::isCompositorReachable();
#else
    return false;
#endif
}

} // namespace PlatformFactory
