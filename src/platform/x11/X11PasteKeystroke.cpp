#include "platform/x11/X11PasteKeystroke.h"

#include "platform/x11/TimedProcess.h"
#include "platform/x11/X11RunningApplication.h"

#include <QStandardPaths>

#include <xcb/xtest.h>

namespace {

// Longer than xdotool needs for its own 0.2 s pause and the keystroke; a helper that hangs must not
// hold the paste up for long.
constexpr std::chrono::milliseconds scriptTimeout{3000};

// The keys of a US layout, for keymaps that lack the keysym.
constexpr xcb_keycode_t fallbackControl = 37;
constexpr xcb_keycode_t fallbackShift = 50;
constexpr xcb_keycode_t fallbackV = 55;
constexpr xcb_keycode_t fallbackInsert = 118;

} // namespace

X11PasteKeystroke::X11PasteKeystroke(std::shared_ptr<X11Session> session, X11Pasteboard& pasteboard)
    : m_session(std::move(session))
    , m_pasteboard(pasteboard) {
}

void X11PasteKeystroke::runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        QMetaObject::invokeMethod(
            &m_scripts, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const auto application = std::dynamic_pointer_cast<X11RunningApplication>(target);
    const bool activates = application && !application->isGone();
    const PasteChord chord =
        activates ? pasteChordForWindowClass(application->bundleIdentifier()) : chordForActiveWindow();
    QStringList arguments;
    if (activates)
        arguments << QStringLiteral("windowactivate") << QString::number(application->window());
    arguments << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("key")
              << QStringLiteral("--clearmodifiers") << xdotoolKeys(chord);
    prepare(chord);
    (new TimedProcess(scriptTimeout, std::move(done), &m_scripts))->start(xdotool, arguments);
}

// The target sees exactly the chord: modifiers the user still holds from the global shortcut
// (Shift and Super, say) are released for the keystroke and pressed again after it.
void X11PasteKeystroke::postPasteKeystroke() {
    if (!m_session->hasExtension(&xcb_test_id))
        return;
    const PasteChord chord = chordForActiveWindow();
    prepare(chord);
    const QList<xcb_keycode_t> held = heldModifierKeys();
    const QList<xcb_keycode_t> keys = chordKeys(chord);
    for (const xcb_keycode_t key : held)
        fakeKey(XCB_KEY_RELEASE, key);
    for (const xcb_keycode_t key : keys)
        fakeKey(XCB_KEY_PRESS, key);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        fakeKey(XCB_KEY_RELEASE, *key);
    for (const xcb_keycode_t key : held)
        fakeKey(XCB_KEY_PRESS, key);
    xcb_flush(m_session->connection());
}

// Either the helper program or the server's own fake key events types the keystroke.
void X11PasteKeystroke::describe(DesktopReport& report) const {
    const bool canType = m_session->hasExtension(&xcb_test_id) ||
                         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    report.keystroke = canType ? DesktopReport::Road::allowed : DesktopReport::Road::missing;
}

PasteChord X11PasteKeystroke::chordForActiveWindow() {
    const std::optional<xcb_window_t> active = m_session->activeWindow();
    return active ? pasteChordForWindowClass(m_session->windowClass(*active)) : PasteChord::ControlV;
}

void X11PasteKeystroke::prepare(PasteChord chord) {
    if (chord != PasteChord::ShiftInsert)
        return;
    if (const std::optional<QString> text = m_pasteboard.ownText())
        m_pasteboard.setPrimaryString(*text);
}

// The modifiers first, the key last.
QList<xcb_keycode_t> X11PasteKeystroke::chordKeys(PasteChord chord) const {
    const xcb_keycode_t control = m_session->keycodeFor(XcbKeysyms::controlLeft).value_or(fallbackControl);
    const xcb_keycode_t shift = m_session->keycodeFor(XcbKeysyms::shiftLeft).value_or(fallbackShift);
    const xcb_keycode_t v = m_session->keycodeFor(XcbKeysyms::v).value_or(fallbackV);
    switch (chord) {
    case PasteChord::ControlShiftV:
        return {control, shift, v};
    case PasteChord::ShiftInsert:
        return {shift, m_session->keycodeFor(XcbKeysyms::insert).value_or(fallbackInsert)};
    case PasteChord::ControlV:
        break;
    }
    return {control, v};
}

QList<xcb_keycode_t> X11PasteKeystroke::heldModifierKeys() const {
    xcb_connection_t* connection = m_session->connection();
    XcbPtr<xcb_query_keymap_reply_t> keymap{
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)};
    if (!keymap)
        return {};
    // Locks are states, not held keys.
    const uint16_t modifiers = 0xff & ~XCB_MOD_MASK_LOCK & ~m_session->numLockMask();
    QList<xcb_keycode_t> held;
    for (const xcb_keycode_t key : m_session->modifierKeycodes(modifiers)) {
        if (keymap->keys[key / 8] & (1u << (key % 8)) && !held.contains(key))
            held.append(key);
    }
    return held;
}

void X11PasteKeystroke::fakeKey(uint8_t type, xcb_keycode_t keycode) {
    xcb_test_fake_input(m_session->connection(), type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}
