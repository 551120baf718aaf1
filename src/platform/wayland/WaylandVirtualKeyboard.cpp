/*
 * Types key chords on the compositor's seat through a virtual keyboard. The object comes into
 * being only once a keymap has been compiled and handed over, since the protocol takes no keys
 * before that. Each key goes out as an event and also into a local xkb state made from the same
 * keymap, and the modifiers reported to the compositor are read back from that state. Requests
 * queue on the connection until it is flushed, so a chord leaves as a whole.
 */
#include "platform/wayland/WaylandVirtualKeyboard.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/virtual-keyboard-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// XKB numbers keys from 8 upwards, one above the other per evdev code.
constexpr quint32 xkbKeycodeOffset = 8;

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

// Null when xkbcommon finds no keymap data.
xkb_keymap* usKeymap() {
    const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const xkb_rule_names names{
        .rules = "evdev", .model = "pc105", .layout = "us", .variant = nullptr, .options = nullptr};
    // The keymap holds its own reference to the context, so it stays valid when the local one is
    // dropped on return.
    return context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
}

// The compositor maps the keymap from a file: an anonymous one, closed here once the request
// holds its own copy of the descriptor.
bool sendKeymap(zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return false;
    // The terminating null is counted and written too, as readers take the mapped text for a C
    // string: 5 characters make 6 bytes. A short write counts as a failure.
    const size_t size = std::strlen(text) + 1;
    const int file = memfd_create("tavrel-keymap", MFD_CLOEXEC);
    const bool written = file >= 0 && write(file, text, size) == ssize_t(size);
    std::free(text);
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file, quint32(size));
    if (file >= 0)
        close(file);
    return written;
}

// The protocol wants 32-bit milliseconds with no fixed starting point, so a steady clock cut to
// its low 32 bits will do; it wraps to 0 about every 49.7 days.
quint32 milliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

void WaylandVirtualKeyboard::KeymapDeleter::operator()(xkb_keymap* keymap) const {
    xkb_keymap_unref(keymap);
}

void WaylandVirtualKeyboard::StateDeleter::operator()(xkb_state* state) const {
    xkb_state_unref(state);
}

std::unique_ptr<WaylandVirtualKeyboard>
WaylandVirtualKeyboard::create(std::shared_ptr<WaylandConnection> connection) {
    if (!connection->seat())
        return nullptr;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager)
        return nullptr;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(usKeymap());
    if (!keymap) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        std::fputs("Tavrel: no keymap for the paste keystroke (xkb-data missing?)\n", stderr);
        return nullptr;
    }
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection->seat());
    // The manager is only a factory: the keyboard outlives it, so it can go before the keymap is
    // tried.
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (!sendKeymap(keyboard, keymap.get())) {
        zwp_virtual_keyboard_v1_destroy(keyboard);
        std::fputs("Tavrel: the keymap for the paste keystroke cannot be handed to the compositor\n", stderr);
        return nullptr;
    }
    connection->flush();
    return std::unique_ptr<WaylandVirtualKeyboard>(
        new WaylandVirtualKeyboard(std::move(connection), keyboard, std::move(keymap)));
}

// The state is made from the member, as the parameter is empty once moved from; m_keymap must
// therefore stay declared before m_state.
WaylandVirtualKeyboard::WaylandVirtualKeyboard(std::shared_ptr<WaylandConnection> connection,
                                               zwp_virtual_keyboard_v1* keyboard,
                                               std::unique_ptr<xkb_keymap, KeymapDeleter> keymap)
    : m_connection(std::move(connection))
    , m_keyboard(keyboard)
    , m_keymap(std::move(keymap))
    , m_state(xkb_state_new(m_keymap.get())) {
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
    m_connection->flush();
}

// For keys 29 and 47 (Control and V) the order is 29 down, 47 down, 47 up, 29 up, so V is struck
// while Control is held. An empty list sends no key.
void WaylandVirtualKeyboard::pressChord(const QList<quint32>& keys) {
    for (const quint32 key : keys)
        sendKey(key, true);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        sendKey(*key, false);
    m_connection->flush();
}

bool WaylandVirtualKeyboard::isBroken() const {
    return m_connection->isBroken();
}

// Clients read Control and Shift from the modifiers the keyboard reports, not from its keys.
void WaylandVirtualKeyboard::sendKey(quint32 key, bool pressed) {
    // The compositor gets the bare evdev code, while the xkb state wants it shifted: 29 goes out
    // as 29 and is looked up as 37.
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), key,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    const xkb_state_component changed =
        xkb_state_update_key(m_state.get(), key + xkbKeycodeOffset, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    // A key such as V leaves the effective modifiers alone and needs no second request; Control
    // changes them both going down and coming up.
    if (!(changed & XKB_STATE_MODS_EFFECTIVE))
        return;
    xkb_state* state = m_state.get();
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}
