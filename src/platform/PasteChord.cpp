/*
 * Maps a window class to a paste chord by set lookup, and renders a chord either as evdev codes or
 * as an xdotool key string. The two renderings must name the same keys, so a new chord needs a
 * case in both switches.
 */
#include "platform/PasteChord.h"

#include <QSet>

namespace {

// WM_CLASS class names, lower-cased.
const QSet<QString> controlShiftVClasses{
    "alacritty",
    "blackbox",
    "com.raggesilver.blackbox",
    "contour",
    "cool-retro-term",
    "deepin-terminal",
    "foot",
    "footclient",
    "gnome-terminal",
    "gnome-terminal-server",
    "guake",
    "io.elementary.terminal",
    "kgx",
    "kitty",
    "konsole",
    "lxterminal",
    "mate-terminal",
    "org.gnome.console",
    "org.gnome.ptyxis",
    "org.wezfurlong.wezterm",
    "qterminal",
    "roxterm",
    "sakura",
    "st",
    "st-256color",
    "tabby",
    "terminator",
    "terminix",
    "terminology",
    "termite",
    "tilda",
    "tilix",
    "wezterm",
    "xfce4-terminal",
    "yakuake",
};
const QSet<QString> shiftInsertClasses{"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode"};

} // namespace

// The sets hold lower-case names, hence the lowering first: "XTerm" becomes "xterm" and gives
// ShiftInsert. The whole name has to match, so an unknown or empty class ends at ControlV.
PasteChord pasteChordForWindowClass(const QString& windowClass) {
    const QString key = windowClass.toLower();
    if (shiftInsertClasses.contains(key))
        return PasteChord::ShiftInsert;
    if (controlShiftVClasses.contains(key))
        return PasteChord::ControlShiftV;
    return PasteChord::ControlV;
}

QList<quint32> evdevKeys(PasteChord chord) {
    constexpr quint32 leftControl = 29;
    constexpr quint32 leftShift = 42;
    constexpr quint32 keyV = 47;
    constexpr quint32 keyInsert = 110;
    switch (chord) {
    case PasteChord::ControlShiftV:
        return {leftControl, leftShift, keyV};
    case PasteChord::ShiftInsert:
        return {leftShift, keyInsert};
    // ControlV shares the final return, which also gives a value outside the enumerators a usable
    // chord.
    case PasteChord::ControlV:
        break;
    }
    return {leftControl, keyV};
}

QString xdotoolKeys(PasteChord chord) {
    switch (chord) {
    case PasteChord::ControlShiftV:
        return QStringLiteral("ctrl+shift+v");
    case PasteChord::ShiftInsert:
        return QStringLiteral("shift+Insert");
    case PasteChord::ControlV:
        break;
    }
    return QStringLiteral("ctrl+v");
}
