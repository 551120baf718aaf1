/*
 * Gets the X server's time by making a small property change and reading the timestamp of the
 * event it causes. readTime queues a handler, sends the change and arms the timer; deliver then
 * runs from the event for m_window or from the timer, whichever comes first, and empties the whole
 * queue. The event arrives through Qt's event loop, so that loop has to run for either to happen.
 */
#include "platform/x11/X11ServerClock.h"

#include <QCoreApplication>

#include <utility>

namespace {

// The report comes within a millisecond or two; without it the time is left to the receiver.
constexpr std::chrono::milliseconds fallbackDelay{100};

} // namespace

X11ServerClock::X11ServerClock(xcb_connection_t* connection, xcb_window_t root)
    : m_connection(connection)
    , m_window(xcb_generate_id(connection)) {
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(fallbackDelay);
    QObject::connect(&m_fallback, &QTimer::timeout, &m_fallback, [this] { deliver(XCB_CURRENT_TIME); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// Qt's connection goes with the application object.
X11ServerClock::~X11ServerClock() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
}

void X11ServerClock::readTime(TimeHandler handler) {
    m_waiting.push_back(std::move(handler));
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    // A running timer is not restarted, so the oldest request sets the limit: with requests at 0
    // and 60 ms, both fall due at about 100 ms.
    if (!m_fallback.isActive())
        m_fallback.start();
}

bool X11ServerClock::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, so 0x9c and 0x1c both count as
    // PropertyNotify (28).
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != m_window)
        return false;
    deliver(notify->time);
    return true;
}

// Handlers that wait together take the same time, at most a moment older than their requests.
void X11ServerClock::deliver(xcb_timestamp_t time) {
    m_fallback.stop();
    // The queue is emptied before the first handler runs, so a handler that calls readTime again
    // joins a new queue and does not disturb this loop.
    for (const TimeHandler& handler : std::exchange(m_waiting, {}))
        handler(time);
}
