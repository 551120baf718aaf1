#pragma once

#include <QtGlobal>

#include <optional>

// Key positions: macOS virtual key codes (what the settings file stores) and Linux evdev codes
// (the X keycode is the evdev code plus 8).
namespace KeyCodes {
std::optional<quint32> evdevFromMac(quint32 macKeyCode);
std::optional<quint32> macFromEvdev(quint32 evdevCode);
// XKB keycodes (X11, and Qt's native scan codes on xcb and Wayland) are evdev codes plus 8.
std::optional<quint32> macFromXkbKeycode(quint32 xkbKeycode);
} // namespace KeyCodes
