/*
 * Answers questions about the X server over Qt's connection, mostly by sending one request and
 * blocking for its reply. A request that fails gives an empty value, None, 0 or no value, so
 * callers need no error handling of their own. Atoms and the clock are kept once obtained, while
 * window properties and the keymap are read anew on each call. The window queries all go through
 * readProperty, and numLockMask combines keycodeFor with modifierKeycodes.
 */
#include "platform/x11/X11Session.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcX11, "tavrel.x11", QtWarningMsg)

X11Session::X11Session(xcb_connection_t* qtConnection)
    : m_connection(qtConnection) {
    char* host = nullptr;
    int displayNumber = 0;
    int screenNumber = 0;
    // With a null name xcb parses DISPLAY, and returns 0 when it can't. Only the screen number is
    // used: ":0.1" gives 1.
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Stopping at rem > 1 keeps the iterator on a real screen: with one screen and number 3 no
    // step is taken, and screens.data stays valid for the root below.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

xcb_atom_t X11Session::atom(const QByteArray& name) {
    if (const auto found = m_atoms.constFind(name); found != m_atoms.cend())
        return *found;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        &error)};
    std::free(error);
    // A failed request is not stored in m_atoms, so the next call for the same name asks the
    // server again.
    if (!reply)
        return XCB_ATOM_NONE;
    m_atoms.insert(name, reply->atom);
    return reply->atom;
}

std::optional<uint8_t> X11Session::firstEvent(xcb_extension_t* extension) const {
    // The returned data belongs to xcb's own cache, so unlike a reply it must not be freed.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_connection, extension);
    if (!data || !data->present)
        return std::nullopt;
    return data->first_event;
}

bool X11Session::hasExtension(xcb_extension_t* extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_connection, extension);
    return data && data->present;
}

bool X11Session::isUnderWayland() {
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

bool X11Session::isOwnWindow(xcb_window_t window) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // The server gives each client a base and a mask for its resource ids. With base 0x04000000
    // and mask 0x001fffff, window 0x04000007 reduces to the base and is ours, while 0x02000007
    // reduces to 0x02000000 and is not.
    return window != XCB_NONE && (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::optional<xcb_window_t> X11Session::activeWindow() {
    const QByteArray value = readProperty(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // A missing property and a failed read both come back empty, so this size check covers them
    // before the copy.
    if (value.size() < qsizetype(sizeof(xcb_window_t)))
        return std::nullopt;
    xcb_window_t window = XCB_NONE;
    std::memcpy(&window, value.constData(), sizeof window);
    if (window == XCB_NONE)
        return std::nullopt;
    return window;
}

QString X11Session::windowClass(xcb_window_t window) {
    // WM_CLASS holds the instance name and then the class name, each ended by a null byte.
    const QList<QByteArray> parts = readProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, so index 1 is the class. A
    // missing property splits into one empty part and gives an empty string.
    return parts.size() >= 2 ? QString::fromLocal8Bit(parts.at(1)) : QString();
}

qint64 X11Session::windowProcessId(xcb_window_t window) {
    const QByteArray value = readProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (value.size() < qsizetype(sizeof(uint32_t)))
        return 0;
    uint32_t pid = 0;
    std::memcpy(&pid, value.constData(), sizeof pid);
    return pid;
}

QByteArray X11Session::readProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length of a property request counts 32-bit units, so this reads up to 4 MiB; anything
    // beyond that is left out.
    constexpr uint32_t wholeProperty = 1u << 20;
    // A window may vanish at any time; the error must not reach Qt, which would print it.
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, wholeProperty), &error)};
    std::free(error);
    // An absent property has type None. One of another type than asked for comes with no data, so
    // it ends up empty as well.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

X11ServerClock& X11Session::serverClock() {
    if (!m_clock)
        m_clock = std::make_unique<X11ServerClock>(m_connection, m_root);
    return *m_clock;
}

uint16_t X11Session::numLockMask() const {
    const std::optional<xcb_keycode_t> numLock = keycodeFor(XcbKeysyms::numLock);
    if (!numLock)
        return 0;
    // The eight modifiers are Shift, Lock, Control and Mod1 to Mod5. If NumLock's key sits on
    // Mod2, index 4, the result is 1 << 4 = 16.
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto bit = static_cast<uint16_t>(1u << modifier);
        if (modifierKeycodes(bit).contains(*numLock))
            return bit;
    }
    return 0;
}

std::optional<xcb_keycode_t> X11Session::keycodeFor(xcb_keysym_t keysym) const {
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
    // xcb allocates a list of keycodes ended by XCB_NO_SYMBOL. The first one is taken, and a list
    // that starts with the end mark means no key gives the keysym.
    XcbPtr<xcb_keycode_t> keycodes{xcb_key_symbols_get_keycode(symbols.get(), keysym)};
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return std::nullopt;
    return *keycodes;
}

QList<xcb_keycode_t> X11Session::modifierKeycodes(uint16_t modifierMask) const {
    XcbPtr<xcb_get_modifier_mapping_reply_t> mapping{
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr)};
    if (!mapping)
        return {};
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    QList<xcb_keycode_t> result;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (!(modifierMask & (1u << modifier)))
            continue;
        for (int slot = 0; slot < perModifier; ++slot) {
            // The table has eight rows of perModifier slots: with 4 slots each, Mod2 takes entries
            // 16 to 19. Unused slots hold 0.
            if (const xcb_keycode_t keycode = keycodes[modifier * perModifier + slot]; keycode != 0)
                result.append(keycode);
        }
    }
    return result;
}
