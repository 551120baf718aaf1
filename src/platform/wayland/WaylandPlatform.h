#pragma once

#include "platform/Platform.h"

namespace WaylandPlatform {
// Under a Wayland compositor, replaces the services it offers through its own protocols (the
// clipboard, the application in front, the paste keystroke) and the global shortcut where the
// desktop's portal binds it; the others stay as the platform has them. Does nothing where no
// compositor answers, and then returns false.
bool takeOver(Platform& platform);
// True when the compositor WAYLAND_DISPLAY names takes connections.
bool isCompositorReachable();
} // namespace WaylandPlatform
