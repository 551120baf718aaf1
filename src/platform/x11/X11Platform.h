#pragma once

#include "platform/BridgedClipboard.h"
#include "platform/Platform.h"

#include <memory>

namespace X11Platform {
// Every service on the X server Qt is connected to; no value when Qt does not run on xcb or
// has no X connection.
std::unique_ptr<Platform> create();
// Under a Wayland session, the X clipboard of XWayland, which the compositor bridges to its own;
// null elsewhere.
std::unique_ptr<BridgedClipboard> bridgedClipboard();
// Under a Wayland session, asks Qt for xcb (XWayland), and for Wayland where XWayland does not
// answer, unless the user chose a Qt platform or no X display is set. Call before the
// application object is constructed.
void preferXcbUnderWayland();
// True when Qt runs on xcb and its connection to the X server broke: Qt ends the process next.
bool hasLostServer();
} // namespace X11Platform
