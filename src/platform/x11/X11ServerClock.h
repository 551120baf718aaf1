#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

// The X server's time, learnt without waiting for the server: appending nothing to a property of
// a window of Tavrel's own makes the server report the change, with its time, among the events
// of Qt's connection.
class X11ServerClock : public QAbstractNativeEventFilter {
public:
    using TimeHandler = std::function<void(xcb_timestamp_t time)>;

    X11ServerClock(xcb_connection_t* connection, xcb_window_t root);
    ~X11ServerClock() override;
    X11ServerClock(const X11ServerClock&) = delete;
    X11ServerClock& operator=(const X11ServerClock&) = delete;

    // Calls the handler with the server's time on a later turn of the loop; with
    // XCB_CURRENT_TIME when the server has not told within a short time.
    void readTime(TimeHandler handler);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void deliver(xcb_timestamp_t time);

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    std::vector<TimeHandler> m_waiting;
    QTimer m_fallback;
};
