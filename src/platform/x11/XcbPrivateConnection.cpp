/*
 * Opens a separate connection to the default display and waits on it with a deadline. A failed
 * connection or a missing screen leaves m_root at None, which isUsable reports, so callers check
 * that before they use the connection. nextEvent first takes what xcb has already read and sleeps
 * on the socket only when nothing is queued.
 */
#include "platform/x11/XcbPrivateConnection.h"

#include <algorithm>
#include <limits>

#include <poll.h>

XcbPrivateConnection::XcbPrivateConnection() {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and the destructor has to disconnect that
    // one too.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        m_root = screens.data->root;
}

XcbPrivateConnection::~XcbPrivateConnection() {
    xcb_disconnect(m_connection);
}

bool XcbPrivateConnection::isUsable() const {
    return xcb_connection_has_error(m_connection) == 0 && m_root != XCB_NONE;
}

xcb_window_t XcbPrivateConnection::createPropertyWindow() {
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    return window;
}

XcbPtr<xcb_generic_event_t> XcbPrivateConnection::nextEvent(Clock::time_point deadline, int wakeDescriptor) {
    // Requests still in the output buffer would never reach the server, and the wait would be for
    // answers that can't come.
    xcb_flush(m_connection);
    for (;;) {
        if (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)})
            return event;
        if (!isUsable())
            return nullptr;
        // Rounded up, so that 0.4 ms left sleeps for 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return nullptr;
        const auto timeout = static_cast<int>(
            std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max()));
        // poll() passes over a negative descriptor.
        pollfd descriptors[] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0},
                                {wakeDescriptor, POLLIN, 0}};
        // The descriptor is not read here and stays readable until its owner drains it. After a
        // timeout or a signal the loop goes round and works out the time left again.
        if (poll(descriptors, 2, timeout) > 0 && (descriptors[1].revents & POLLIN))
            return nullptr;
    }
}
