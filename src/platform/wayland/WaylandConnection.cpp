/*
 * Reads and sends on the compositor's socket without blocking the event loop. The constructor asks
 * for the registry before anything else, so the answer to a later sync proves that the list of
 * globals is filled: open() waits for that answer, openLater() lets the event loop bring it. From
 * then on the socket notifier drives dispatchIncoming() and the dispatcher's aboutToBlock drives
 * flush(). Either one calls checkBroken() on an error, which gives a single broken() signal; after
 * it both do nothing.
 */
#include "platform/wayland/WaylandConnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A round trip given up on leaves its callback without data; the answer may still come.
void markDone(void* data, wl_callback* callback, quint32) {
    if (data)
        *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener = {.done = markDone};

} // namespace

wl_display* WaylandConnection::connectToCompositor() {
    // With a null name and no variable set, libwayland would try the socket wayland-0; the check
    // keeps Tavrel from connecting to a compositor the session did not name.
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? nullptr : wl_display_connect(nullptr);
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::chrono::milliseconds timeout) {
    wl_display* display = connectToCompositor();
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->roundTrip(timeout)) {
        std::fputs("Tavrel: the Wayland compositor does not answer; its clipboard and windows are not used\n",
                   stderr);
        return nullptr;
    }
    connection->bindSeat();
    return connection;
}

std::unique_ptr<WaylandConnection> WaylandConnection::openLater() {
    wl_display* display = connectToCompositor();
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    connection->m_tellsOfBreak = false;
    static const wl_callback_listener listener = {.done = [](void* data, wl_callback* callback, quint32) {
        wl_callback_destroy(callback);
        auto* self = static_cast<WaylandConnection*>(data);
        // The seat is bound before ready() goes out, so that handlers find seat() already set if
        // the compositor has one.
        self->bindSeat();
        Q_EMIT self->ready();
    }};
    wl_callback_add_listener(wl_display_sync(display), &listener, connection.get());
    connection->flush();
    return connection;
}

void WaylandConnection::bindSeat() {
    m_seat = static_cast<wl_seat*>(bind(wl_seat_interface, 1));
}

WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display) {
    static const wl_registry_listener listener = {.global = globalAdded, .global_remove = globalRemoved};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    m_readable = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &WaylandConnection::dispatchIncoming);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &WaylandConnection::flush);
}

WaylandConnection::~WaylandConnection() {
    // The notifier goes while its descriptor is still open, and the proxies go before the display
    // they belong to. Proxies that callers got from bind() must be destroyed before this object
    // for the same reason.
    delete m_readable;
    if (m_seat)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_seat));
    wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

bool WaylandConnection::hasGlobal(const char* interfaceName) const {
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [&](const Global& global) { return global.interface == interfaceName; });
}

void* WaylandConnection::bind(const wl_interface& interface, quint32 maximumVersion) {
    for (const Global& global : m_globals) {
        if (global.interface != interface.name)
            continue;
        // Asking for more than the compositor announced is a protocol error, which ends the
        // connection. With a maximum of 2, a global at version 1 and an interface known up to 2,
        // this binds version 1.
        const quint32 version = std::min({maximumVersion, global.version, quint32(interface.version)});
        return wl_registry_bind(m_registry, global.name, &interface, version);
    }
    return nullptr;
}

void WaylandConnection::flush() {
    if (m_broken)
        return;
    // A full socket (EAGAIN) is left for the next turn of the loop: nothing here waits.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        checkBroken();
}

void WaylandConnection::ping() {
    if (m_broken)
        return;
    wl_callback_add_listener(wl_display_sync(m_display), &syncListener, nullptr);
    flush();
}

bool WaylandConnection::roundTrip(std::chrono::milliseconds timeout) {
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!done && !m_broken) {
        flush();
        // Other events wake the poll too, so the time left is worked out anew each turn. Less than
        // a millisecond left rounds down to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd descriptor{wl_display_get_fd(m_display), POLLIN, 0};
        if (::poll(&descriptor, 1, int(left.count())) < 0 && errno != EINTR)
            break;
        dispatchIncoming();
    }
    // The flag lives on this stack frame: a late answer must not write to it.
    if (!done)
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
    return done;
}

void WaylandConnection::dispatchIncoming() {
    if (m_broken)
        return;
    // libwayland refuses to prepare a read while events are still queued, so these are dispatched
    // first. Once prepared, the read below must follow.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    // The socket may hold nothing yet (a spurious wake-up); the read never blocks.
    if (wl_display_read_events(m_display) < 0 && errno != EAGAIN) {
        checkBroken();
        return;
    }
    wl_display_dispatch_pending(m_display);
    checkBroken();
}

void WaylandConnection::checkBroken() {
    if (m_broken || wl_display_get_error(m_display) == 0)
        return;
    m_broken = true;
    // A closed socket stays readable, so the notifier would otherwise fire without end.
    m_readable->setEnabled(false);
    if (m_tellsOfBreak)
        std::fprintf(stderr, "Tavrel: the connection to the Wayland compositor broke (%s)\n",
                     std::strerror(wl_display_get_error(m_display)));
    Q_EMIT broken();
}

void WaylandConnection::globalAdded(void* data, wl_registry*, quint32 name, const char* interface,
                                    quint32 version) {
    static_cast<WaylandConnection*>(data)->m_globals.push_back({name, interface, version});
}

void WaylandConnection::globalRemoved(void* data, wl_registry*, quint32 name) {
    auto& globals = static_cast<WaylandConnection*>(data)->m_globals;
    // The name is the compositor's number for one global, not its interface. Only the list
    // changes: a proxy already bound, such as the seat, stays.
    std::erase_if(globals, [&](const Global& global) { return global.name == name; });
}
