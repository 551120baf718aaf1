#pragma once

#include <QList>

#include <memory>

class WaylandConnection;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_v1;

// A keyboard of Tavrel's own on the compositor's seat, with a US keymap: it presses keys by their
// evdev codes and tells the modifiers they hold, as a real keyboard would.
class WaylandVirtualKeyboard {
public:
    // Null when the compositor offers no virtual keyboard or seat, or the keymap cannot be made.
    static std::unique_ptr<WaylandVirtualKeyboard> create(std::shared_ptr<WaylandConnection> connection);
    ~WaylandVirtualKeyboard();

    // Presses the keys in order and releases them in reverse order, then sends the events; with
    // nothing held afterwards.
    void pressChord(const QList<quint32>& keys);
    bool isBroken() const;

private:
    struct KeymapDeleter {
        void operator()(xkb_keymap* keymap) const;
    };
    struct StateDeleter {
        void operator()(xkb_state* state) const;
    };

    WaylandVirtualKeyboard(std::shared_ptr<WaylandConnection> connection, zwp_virtual_keyboard_v1* keyboard,
                           std::unique_ptr<xkb_keymap, KeymapDeleter> keymap);
    void sendKey(quint32 key, bool pressed);

    std::shared_ptr<WaylandConnection> m_connection;
    zwp_virtual_keyboard_v1* m_keyboard;
    std::unique_ptr<xkb_keymap, KeymapDeleter> m_keymap;
    std::unique_ptr<xkb_state, StateDeleter> m_state;
};
