#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
// An xcb reply or event, which the caller owns and frees with free().
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// A connection of Tavrel's own to the X server, beside Qt's. Waiting on it never stalls Qt's
// event handling, and Qt never sees its events.
class XcbPrivateConnection {
public:
    using Clock = std::chrono::steady_clock;
    using EventPredicate = std::function<bool(const xcb_generic_event_t&)>;

    XcbPrivateConnection();
    ~XcbPrivateConnection();
    XcbPrivateConnection(const XcbPrivateConnection&) = delete;
    XcbPrivateConnection& operator=(const XcbPrivateConnection&) = delete;

    // False when the X server could not be reached or the connection broke.
    bool isUsable() const;
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // An unmapped window that reports changes of its properties; destroyed by the caller.
    xcb_window_t createPropertyWindow();
    // The next event; null when the deadline passes, the wake-up descriptor (-1 for none) becomes
    // readable or the connection is broken.
    XcbPtr<xcb_generic_event_t> nextEvent(Clock::time_point deadline, int wakeDescriptor);

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
};
