#include "platform/x11/X11RunningApplication.h"

namespace {

// Source indication 2: a pager or similar tool acting for the user, which window managers obey
// without applying their focus-stealing prevention.
constexpr uint32_t sourceIndicationPager = 2;

} // namespace

X11RunningApplication::X11RunningApplication(std::shared_ptr<X11Session> session, xcb_window_t window,
                                             qint64 processIdentifier, QString bundleIdentifier,
                                             QString localizedName)
    : m_session(std::move(session))
    , m_window(window)
    , m_processIdentifier(processIdentifier)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_localizedName(std::move(localizedName)) {
}

void X11RunningApplication::activate() {
    if (m_isGone)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = m_session->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = sourceIndicationPager;
    message.data.data32[1] = m_session->privateConnection().serverTime();
    message.data.data32[2] = m_session->activeWindow().value_or(XCB_NONE);
    xcb_send_event(m_session->connection(), 0, m_session->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(m_session->connection());
}
