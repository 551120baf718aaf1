#include "platform/x11/X11MouseMonitor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <xcb/xinput.h>

namespace {

constexpr uint32_t leftButton = 1;
constexpr uint32_t rightButton = 3;
// Deeper window trees than any desktop nests are not followed.
constexpr int maxWindowDepth = 32;

} // namespace

X11MouseMonitor::X11MouseMonitor(std::shared_ptr<X11Session> session)
    : m_session(std::move(session)) {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(m_session->connection(), &xcb_input_id);
    if (input && input->present)
        m_inputOpcode = input->major_opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11MouseMonitor::~X11MouseMonitor() {
    // Qt's connection closes with the application object.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    application->removeNativeEventFilter(this);
    if (!m_handlers.empty())
        selectRawPresses(false);
}

std::optional<MouseMonitor::Token> X11MouseMonitor::addMouseDownMonitor(Handler handler) {
    if (!m_inputOpcode)
        return std::nullopt;
    if (m_handlers.empty())
        selectRawPresses(true);
    const Token token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void X11MouseMonitor::removeMonitor(Token token) {
    if (m_handlers.erase(token) > 0 && m_handlers.empty())
        selectRawPresses(false);
}

QPoint X11MouseMonitor::pointerPosition() const {
    return QCursor::pos();
}

// Master devices only: selecting all devices reports every click twice, once for the physical
// device and once for the master pointer it drives.
void X11MouseMonitor::selectRawPresses(bool enabled) {
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           enabled ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_input_xi_select_events(m_session->connection(), m_session->root(), 1, &mask.head);
    xcb_flush(m_session->connection());
}

bool X11MouseMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_inputOpcode || m_handlers.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != *m_inputOpcode ||
        event->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    const uint32_t button = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event)->detail;
    if (button == leftButton || button == rightButton)
        pressed();
    return false;
}

void X11MouseMonitor::pressed() {
    if (isOverOwnWindow())
        return;
    // A handler may add or remove monitors: deliver to a copy.
    const std::map<Token, Handler> handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        handler();
}

// Down from the root through the windows under the pointer: one of ours on the way holds it. The
// top-level windows alone miss the tray icon, which the tray embeds in a window of its own.
bool X11MouseMonitor::isOverOwnWindow() {
    QSet<xcb_window_t> ownWindows;
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (window->isVisible() && window->handle())
            ownWindows.insert(xcb_window_t(window->winId()));
    }
    xcb_connection_t* connection = m_session->connection();
    xcb_window_t window = m_session->root();
    for (int depth = 0; depth < maxWindowDepth; ++depth) {
        XcbPtr<xcb_query_pointer_reply_t> pointer{
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr)};
        if (!pointer || pointer->child == XCB_NONE)
            return false;
        window = pointer->child;
        if (ownWindows.contains(window))
            return true;
    }
    return false;
}
