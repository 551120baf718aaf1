#pragma once

#include <QString>

// The keystroke that pastes the clipboard into a window, by the window's class (X11) or
// application id (Wayland).
enum class PasteChord {
    ControlV,
    // Terminal emulators keep Control+V for the terminal.
    ControlShiftV,
    // xterm and rxvt take neither; Shift+Insert pastes PRIMARY there.
    ShiftInsert,
};

PasteChord pasteChordForWindowClass(const QString& windowClass);
// The chord in xdotool's key syntax.
QString xdotoolKeys(PasteChord chord);
