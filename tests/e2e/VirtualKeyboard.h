#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class WaylandConnection;
struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;

// A keyboard of the test's own on the compositor's seat (a headless seat has none): it presses
// keys of a US layout as a user would, into whichever window has the focus.
class VirtualKeyboard {
public:
    // Null when the compositor offers no virtual keyboard, or the keymap cannot be made.
    static std::unique_ptr<VirtualKeyboard> create(WaylandConnection& connection);
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // Presses and releases each chord in turn, such as "Return", "Down" or "ctrl+shift+v" (xkb
    // key names, modifiers ctrl, shift, alt and super); presses nothing when a name is unknown.
    bool pressChords(const QStringList& chords);
    // Types the text key by key, shifted where the layout needs it; types nothing when a
    // character has no key.
    bool write(const QString& text);

private:
    struct Key {
        quint32 evdevCode = 0;
        quint32 modifiers = 0;
    };

    VirtualKeyboard(zwp_virtual_keyboard_v1* keyboard, xkb_context* context, xkb_keymap* keymap);
    bool sendKeymap();
    // The key of a chord and the modifiers it needs; no code when a name is unknown.
    Key chordKey(const QString& chord) const;
    // The key that makes the symbol and the modifiers it needs; no code when none does.
    Key keyFor(quint32 keysym) const;
    quint32 modifierMask(const QString& name) const;
    // The modifier keys pressed to hold the mask, in press order.
    QList<quint32> modifierCodes(quint32 mask) const;
    void press(const QList<Key>& keys);
    void sendKey(quint32 evdevCode, bool pressed);

    zwp_virtual_keyboard_v1* m_keyboard;
    xkb_context* m_context;
    xkb_keymap* m_keymap;
};
