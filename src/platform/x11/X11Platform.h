#pragma once

#include "platform/Platform.h"

#include <memory>

namespace X11Platform {
// Every service on the X server Qt is connected to; no value when Qt does not run on xcb or
// has no X connection.
std::unique_ptr<Platform> create();
} // namespace X11Platform
