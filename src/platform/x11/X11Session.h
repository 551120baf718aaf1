#pragma once

#include "platform/x11/X11ServerClock.h"
#include "platform/x11/XcbPrivateConnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

// Failures that Tavrel passes over in silence, for a developer to see (tavrel.x11.debug=true).
Q_DECLARE_LOGGING_CATEGORY(lcX11)

// Keysyms Tavrel looks for in the keymap.
namespace XcbKeysyms {
constexpr xcb_keysym_t numLock = 0xff7f;
constexpr xcb_keysym_t controlLeft = 0xffe3;
constexpr xcb_keysym_t shiftLeft = 0xffe1;
constexpr xcb_keysym_t insert = 0xff63;
constexpr xcb_keysym_t v = 0x0076;
} // namespace XcbKeysyms

// What every X11 service shares: Qt's connection and root window, interned atoms, and the clock
// that tells the server's time without waiting for it.
class X11Session {
public:
    // Qt's connection; events on it reach Tavrel through native event filters.
    explicit X11Session(xcb_connection_t* qtConnection);

    xcb_connection_t* connection() const { return m_connection; }
    // XWayland under a Wayland compositor: the X server sees only what happens in X windows.
    static bool isUnderWayland();
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(const QByteArray& name);
    // The first event code of an extension on Qt's connection; no value when the server lacks it.
    std::optional<uint8_t> firstEvent(xcb_extension_t* extension) const;
    bool hasExtension(xcb_extension_t* extension) const;
    // True for windows that Qt made on Tavrel's own connection.
    bool isOwnWindow(xcb_window_t window) const;

    // The client window in front (_NET_ACTIVE_WINDOW); no value when none is.
    std::optional<xcb_window_t> activeWindow();
    // The class part of the window's WM_CLASS; empty when it has none.
    QString windowClass(xcb_window_t window);
    // The window's _NET_WM_PID; 0 when it has none.
    qint64 windowProcessId(xcb_window_t window);
    // The modifier bit that NumLock sets in the current keymap; 0 when no modifier carries it.
    uint16_t numLockMask() const;
    // A key that gives the keysym in the current keymap.
    std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) const;
    // The keys that set any of the modifier bits.
    QList<xcb_keycode_t> modifierKeycodes(uint16_t modifierMask) const;

    // Made on first use, on the main thread.
    X11ServerClock& serverClock();

private:
    QByteArray readProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    std::unique_ptr<X11ServerClock> m_clock;
};
