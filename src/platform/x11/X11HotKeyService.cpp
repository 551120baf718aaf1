#include "platform/x11/X11HotKeyService.h"

#include "platform/KeyCodes.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

// Carbon's modifier bits, as the settings store them.
constexpr quint32 carbonCommand = 0x0100;
constexpr quint32 carbonShift = 0x0200;
constexpr quint32 carbonOption = 0x0800;
constexpr quint32 carbonControl = 0x1000;

constexpr uint8_t xkbNewKeyboardNotify = 0;
constexpr uint8_t xkbMapNotify = 1;

// Command is Super (Mod4) and Option is Alt (Mod1), where desktops put them.
uint16_t xModifiers(quint32 carbonModifiers) {
    uint16_t modifiers = 0;
    if (carbonModifiers & carbonCommand)
        modifiers |= XCB_MOD_MASK_4;
    if (carbonModifiers & carbonShift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & carbonOption)
        modifiers |= XCB_MOD_MASK_1;
    if (carbonModifiers & carbonControl)
        modifiers |= XCB_MOD_MASK_CONTROL;
    return modifiers;
}

} // namespace

X11HotKeyService::X11HotKeyService(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
    , m_numLockMask(m_session->numLockMask()) {
    xcb_connection_t* connection = m_session->connection();
    XcbPtr<xcb_query_extension_reply_t> xkb{
        xcb_query_extension_reply(connection, xcb_query_extension(connection, 9, "XKEYBOARD"), nullptr)};
    if (xkb && xkb->present)
        m_xkbEvent = xkb->first_event;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyService::~X11HotKeyService() {
    // Qt's connection closes with the application object.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    application->removeNativeEventFilter(this);
    for (const auto& [registration, grab] : m_grabs)
        ungrab(grab);
}

std::optional<HotKeyService::HandlerToken> X11HotKeyService::installHandler(Handler handler) {
    const HandlerToken token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void X11HotKeyService::removeHandler(HandlerToken token) {
    m_handlers.erase(token);
}

std::optional<HotKeyService::Registration> X11HotKeyService::registerHotKey(quint32 keyCode,
                                                                            quint32 carbonModifiers) {
    const std::optional<quint32> evdev = KeyCodes::evdevFromMac(keyCode);
    if (!evdev)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(m_session->connection());
    const quint32 keycode = *evdev + 8;
    if (keycode < setup->min_keycode || keycode > setup->max_keycode)
        return std::nullopt;
    const Grab wanted{static_cast<xcb_keycode_t>(keycode), xModifiers(carbonModifiers)};
    if (!grab(wanted))
        return std::nullopt;
    const Registration registration = m_nextRegistration++;
    m_grabs.emplace(registration, wanted);
    return registration;
}

void X11HotKeyService::unregisterHotKey(Registration registration) {
    const auto found = m_grabs.find(registration);
    if (found == m_grabs.end())
        return;
    ungrab(found->second);
    m_grabs.erase(found);
}

bool X11HotKeyService::reachesEveryApplication() const {
    return !X11Session::isUnderWayland();
}

// Qt's native scan code on xcb is the X keycode.
std::optional<quint32> X11HotKeyService::keyCodeForScanCode(quint32 nativeScanCode) const {
    return KeyCodes::macFromXkbKeycode(nativeScanCode);
}

bool X11HotKeyService::grab(const Grab& grab) {
    if (grabVariants(grab, lockVariants()))
        return true;
    qCDebug(lcX11) << "Key" << grab.keycode << "with modifiers" << grab.modifiers << "is taken";
    ungrab(grab);
    return false;
}

// Ungrabbing touches only this client's grabs, so variants that another client holds stay its own.
void X11HotKeyService::ungrab(const Grab& grab) {
    ungrabVariants(grab, lockVariants());
}

// Checked requests: a combination another client holds answers BadAccess here, instead of as an
// error event that Qt would print.
bool X11HotKeyService::grabVariants(const Grab& grab, const QList<uint16_t>& variants) {
    xcb_connection_t* connection = m_session->connection();
    QList<xcb_void_cookie_t> cookies;
    for (const uint16_t locks : variants) {
        cookies.append(xcb_grab_key_checked(connection, 0, m_session->root(), grab.modifiers | locks,
                                            grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool granted = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        XcbPtr<xcb_generic_error_t> error{xcb_request_check(connection, cookie)};
        granted = granted && !error;
    }
    return granted;
}

void X11HotKeyService::ungrabVariants(const Grab& grab, const QList<uint16_t>& variants) {
    for (const uint16_t locks : variants)
        xcb_ungrab_key(m_session->connection(), grab.keycode, m_session->root(), grab.modifiers | locks);
    xcb_flush(m_session->connection());
}

QList<uint16_t> X11HotKeyService::lockVariants() const {
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask != 0)
        variants += {m_numLockMask, static_cast<uint16_t>(m_numLockMask | XCB_MOD_MASK_LOCK)};
    return variants;
}

bool X11HotKeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (press->event != m_session->root())
            return false;
        keyPressed(press->detail, press->state);
        return true;
    }
    // Qt takes keymap changes through XKB; servers without it send the core notification.
    const bool xkbKeymapChanged = m_xkbEvent && type == *m_xkbEvent &&
                                  (event->pad0 == xkbNewKeyboardNotify || event->pad0 == xkbMapNotify);
    if (type == XCB_MAPPING_NOTIFY || xkbKeymapChanged)
        keymapChanged();
    return false;
}

void X11HotKeyService::keyPressed(xcb_keycode_t keycode, uint16_t state) {
    const uint16_t modifiers = state &
                               (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4) &
                               ~m_numLockMask;
    const auto found = std::find_if(m_grabs.cbegin(), m_grabs.cend(), [&](const auto& entry) {
        return entry.second.keycode == keycode && entry.second.modifiers == modifiers;
    });
    if (found == m_grabs.cend())
        return;
    // A handler may change the handlers or the grabs: deliver copies.
    const Registration registration = found->first;
    const std::map<HandlerToken, Handler> handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        handler(registration);
}

// Grabs are made by key position, so a new keymap leaves them valid, but NumLock may now set
// another modifier. Keymap notifications come often (each switch between two keyboards sends one),
// so only that move re-grabs, and the new variants are taken before the old ones go: a press never
// falls into a gap without a grab.
void X11HotKeyService::keymapChanged() {
    const uint16_t numLockMask = m_session->numLockMask();
    if (numLockMask == m_numLockMask)
        return;
    const QList<uint16_t> before = lockVariants();
    m_numLockMask = numLockMask;
    const QList<uint16_t> after = lockVariants();
    QList<uint16_t> added;
    QList<uint16_t> removed;
    std::copy_if(after.cbegin(), after.cend(), std::back_inserter(added),
                 [&](uint16_t locks) { return !before.contains(locks); });
    std::copy_if(before.cbegin(), before.cend(), std::back_inserter(removed),
                 [&](uint16_t locks) { return !after.contains(locks); });
    for (const auto& [registration, grab] : m_grabs) {
        grabVariants(grab, added);
        ungrabVariants(grab, removed);
    }
}
