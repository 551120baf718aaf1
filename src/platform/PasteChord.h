#pragma once

#include <QList>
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
// The chord's keys as Linux input event codes, the modifiers first.
QList<quint32> evdevKeys(PasteChord chord);
// The chord in xdotool's key syntax.
QString xdotoolKeys(PasteChord chord);
