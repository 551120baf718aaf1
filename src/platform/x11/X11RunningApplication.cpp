#include "platform/x11/X11RunningApplication.h"

namespace {

// Source indication 2: a pager or similar tool acting for the user, which window managers obey
// without applying their focus-stealing prevention.
constexpr uint32_t sourceIndicationPager = 2;

void requestActivation(X11Session& session, xcb_window_t window, xcb_timestamp_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = session.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = sourceIndicationPager;
    message.data.data32[1] = time;
    message.data.data32[2] = session.activeWindow().value_or(XCB_NONE);
    xcb_send_event(session.connection(), 0, session.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(session.connection());
}

} // namespace

X11RunningApplication::X11RunningApplication(std::shared_ptr<X11Session> session, xcb_window_t window,
                                             qint64 processIdentifier, QString bundleIdentifier)
    : m_session(std::move(session))
    , m_window(window)
    , m_processIdentifier(processIdentifier)
    , m_bundleIdentifier(std::move(bundleIdentifier)) {
}

// Window managers weigh the request by the server's time, which comes with a later event.
void X11RunningApplication::activate() {
    if (m_isGone)
        return;
    // The clock belongs to the session, so the session outlives every handler the clock calls.
    X11Session* session = m_session.get();
    const xcb_window_t window = m_window;
    m_session->serverClock().readTime(
        [session, window](xcb_timestamp_t time) { requestActivation(*session, window, time); });
}
