#pragma once

#include "platform/BridgedClipboard.h"
#include "platform/Platform.h"

#include <memory>

namespace WaylandPlatform {
// Under a Wayland compositor, replaces the services it offers through its own protocols (the
// clipboard, the application in front, the paste keystroke) and the global shortcut where the
// desktop's portal binds it; the others stay as the platform has them. Does nothing where no
// compositor answers, and then returns false. The X clipboard behind XWayland, where there is
// one, is asked about every copy before it is recorded.
bool takeOver(Platform& platform, std::unique_ptr<BridgedClipboard> xwaylandClipboard = nullptr);
// True when the compositor WAYLAND_DISPLAY names takes connections.
bool isCompositorReachable();
} // namespace WaylandPlatform
