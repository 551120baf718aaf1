#pragma once

#include "platform/Platform.h"

#include <memory>

namespace PlatformFactory {
// Picks the Qt platform before the application object exists: xcb (XWayland) under a Wayland
// session, and a display-less one where no display is reachable at all, so Tavrel still starts.
void prepareEnvironment();
// The backend for the desktop the program runs on: X11 when Qt runs on xcb and the X server is
// reachable, else the generic one built on Qt alone (said once on standard error). Needs a
// QGuiApplication.
std::unique_ptr<Platform> create();
// True when Qt's X server went away while the Wayland compositor stays: the session goes on
// (and XWayland may come back), but Qt ends the process.
bool hasLostXWayland();
} // namespace PlatformFactory
