#pragma once

#include "platform/Platform.h"

#include <memory>

namespace GenericPlatform {
// The services Qt alone provides: the clipboard, opening links and the pointer. Hot keys, the
// application in front and automatic pasting are unavailable. Needs a QGuiApplication.
std::unique_ptr<Platform> create();
} // namespace GenericPlatform
