#pragma once

#include "platform/Platform.h"

#include <memory>

namespace PlatformFactory {
// The backend for the desktop the program runs on: X11 when Qt runs on xcb and the X server is
// reachable, else the generic one built on Qt alone. Needs a QGuiApplication.
std::unique_ptr<Platform> create();
} // namespace PlatformFactory
