/*
 * Types text and chords into the focused window by sending key events over the virtual-keyboard
 * protocol. One US keymap serves both sides: create() uploads it to the compositor and the lookups
 * here search the same map, so a code means the same key to both. Input is turned wholly into
 * codes and modifier masks before anything is pressed, so a bad name or character sends nothing.
 * The requests are only queued; a caller that needs them handled makes a round trip on the
 * connection.
 */
#include "VirtualKeyboard.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/virtual-keyboard-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The modifiers a chord may name, and the key a user holds for each.
struct Modifier {
    const char* chordName;
    const char* xkbName;
    xkb_keysym_t keysym;
};

// The order here is the press order: modifierCodes walks the table, and press releases in reverse.
const Modifier modifiers[] = {
    {"shift", XKB_MOD_NAME_SHIFT, XKB_KEY_Shift_L},
    {"ctrl", XKB_MOD_NAME_CTRL, XKB_KEY_Control_L},
    {"alt", XKB_MOD_NAME_ALT, XKB_KEY_Alt_L},
    {"super", XKB_MOD_NAME_LOGO, XKB_KEY_Super_L},
};

// xkb numbers keys 8 above the kernel's codes, which the protocol speaks.
constexpr quint32 xkbKeycodeOffset = 8;

quint32 milliseconds() {
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

} // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(WaylandConnection& connection) {
    if (!connection.seat())
        return nullptr;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection.bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager)
        return nullptr;
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection.seat());
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    // The object owns all three handles before anything is checked, so an early return frees them
    // through the destructor; the xkb unref calls accept null. The keymap has to be sent before
    // the first key event, which is a protocol error without one.
    std::unique_ptr<VirtualKeyboard> created(new VirtualKeyboard(keyboard, context, keymap));
    if (!keymap || !created->sendKeymap())
        return nullptr;
    return created;
}

VirtualKeyboard::VirtualKeyboard(zwp_virtual_keyboard_v1* keyboard, xkb_context* context, xkb_keymap* keymap)
    : m_keyboard(keyboard)
    , m_context(context)
    , m_keymap(keymap) {
}

VirtualKeyboard::~VirtualKeyboard() {
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool VirtualKeyboard::pressChords(const QStringList& chords) {
    QList<Key> keys;
    for (const QString& chord : chords) {
        const Key key = chordKey(chord);
        if (key.evdevCode == 0)
            return false;
        keys.append(key);
    }
    press(keys);
    return true;
}

bool VirtualKeyboard::write(const QString& text) {
    QList<Key> keys;
    for (const char32_t character : text.toUcs4()) {
        // Converted directly, a newline would become the Linefeed symbol instead of Return.
        const Key key = keyFor(character == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(character));
        if (key.evdevCode == 0)
            return false;
        keys.append(key);
    }
    press(keys);
    return true;
}

bool VirtualKeyboard::sendKeymap() {
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return false;
    // The compositor maps the keymap with its closing zero.
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("tavrel-test-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
    std::free(text);
    // The client library duplicates the descriptor while queuing the request, so it can be closed
    // below at once.
    if (written)
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, quint32(size));
    if (fd >= 0)
        close(fd);
    return written;
}

// For "ctrl+shift+v" the loop gathers ctrl (4) and shift (1) into 5 and leaves "v" as the key. A
// bare "+" splits into empty names and fails; that key is named "plus".
VirtualKeyboard::Key VirtualKeyboard::chordKey(const QString& chord) const {
    const QStringList parts = chord.split(u'+');
    quint32 held = 0;
    for (qsizetype index = 0; index + 1 < parts.size(); ++index) {
        const quint32 mask = modifierMask(parts.at(index));
        if (mask == 0)
            return {};
        held |= mask;
    }
    const QByteArray name = parts.last().toUtf8();
    // The exact spelling goes first because case carries meaning: "V" finds the capital, and so
    // adds shift, while "return" finds Return only on the second try.
    xkb_keysym_t keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    Key key = keyFor(keysym);
    key.modifiers |= held;
    return key;
}

// Scans the first layout, keycodes upward and levels from the unshifted one, and takes the first
// match. "A" sits on level 1 of keycode 38, so the result is code 30 with the shift mask 1.
VirtualKeyboard::Key VirtualKeyboard::keyFor(quint32 keysym) const {
    if (keysym == XKB_KEY_NoSymbol)
        return {};
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= last; ++keycode) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap, keycode, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, level, &symbols);
            if (count != 1 || symbols[0] != keysym)
                continue;
            xkb_mod_mask_t mask = 0;
            // Level 0 is taken to need no modifiers. A higher level uses the first combination
            // listed for it, and one without a combination is passed over.
            if (level > 0 && xkb_keymap_key_get_mods_for_level(m_keymap, keycode, 0, level, &mask, 1) < 1)
                continue;
            return {keycode - xkbKeycodeOffset, mask};
        }
    }
    return {};
}

quint32 VirtualKeyboard::modifierMask(const QString& name) const {
    for (const Modifier& modifier : modifiers) {
        if (name.compare(QLatin1String(modifier.chordName), Qt::CaseInsensitive) != 0)
            continue;
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, modifier.xkbName);
        // Zero can stand for failure because a real modifier has a bit set: shift at index 0 gives
        // 1, ctrl at index 2 gives 4.
        return index == XKB_MOD_INVALID ? 0 : 1u << index;
    }
    return 0;
}

QList<quint32> VirtualKeyboard::modifierCodes(quint32 mask) const {
    QList<quint32> codes;
    for (const Modifier& modifier : modifiers) {
        if (mask & modifierMask(QLatin1String(modifier.chordName)))
            codes.append(keyFor(modifier.keysym).evdevCode);
    }
    return codes;
}

// A virtual keyboard's key events leave the compositor's modifier state alone: the held
// modifiers are sent with them.
void VirtualKeyboard::press(const QList<Key>& keys) {
    // For "ctrl+shift+v" this sends shift down, ctrl down, mask 5, v down, v up, mask 0, ctrl up,
    // shift up. The mask must be in force before the key goes down, or the window would get a
    // plain v.
    for (const Key& key : keys) {
        const QList<quint32> held = modifierCodes(key.modifiers);
        for (const quint32 code : held)
            sendKey(code, true);
        if (key.modifiers)
            zwp_virtual_keyboard_v1_modifiers(m_keyboard, key.modifiers, 0, 0, 0);
        sendKey(key.evdevCode, true);
        sendKey(key.evdevCode, false);
        if (key.modifiers)
            zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
        for (auto code = held.rbegin(); code != held.rend(); ++code)
            sendKey(*code, false);
    }
}

void VirtualKeyboard::sendKey(quint32 evdevCode, bool pressed) {
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}
