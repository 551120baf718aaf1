#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

// A connection of Tavrel's own to the Wayland compositor, beside whatever Qt uses: its events are
// dispatched on the main thread as they arrive, and its requests sent before the loop sleeps.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor WAYLAND_DISPLAY names and learns its globals, waiting at most
    // the timeout for its answer; null when there is none or it does not answer.
    static std::unique_ptr<WaylandConnection> open(std::chrono::milliseconds timeout);
    // Connects without waiting: ready() follows once the globals are known. Null when no
    // compositor takes the connection. Its break goes untold: the caller knows what it means.
    static std::unique_ptr<WaylandConnection> openLater();
    ~WaylandConnection() override;

    wl_display* display() const { return m_display; }
    // The first seat; null when the compositor has none.
    wl_seat* seat() const { return m_seat; }
    bool hasGlobal(const char* interfaceName) const;
    // Binds the first global of the interface at the highest version both sides speak; null
    // when the compositor lacks it. The caller owns the proxy.
    void* bind(const wl_interface& interface, quint32 maximumVersion);
    // Sends the requests made so far.
    void flush();
    // Sends a request that needs no answer: a compositor that stopped sending to this client
    // (its buffer overflowed) closes the connection when it reads one, instead of leaving it
    // silent forever.
    void ping();
    // Waits at most the timeout until the compositor has handled every request sent so far and
    // its answers are dispatched; false when it did not answer in time. For start-up and test
    // clients only: the program's main loop never waits on the compositor.
    bool roundTrip(std::chrono::milliseconds timeout);
    bool isBroken() const { return m_broken; }

Q_SIGNALS:
    // The globals are known (openLater).
    void ready();
    // The compositor closed the connection or reported a protocol error; said once on stderr
    // unless the connection was opened later.
    void broken();

private:
    struct Global {
        quint32 name;
        QByteArray interface;
        quint32 version;
    };

    explicit WaylandConnection(wl_display* display);
    static wl_display* connectToCompositor();
    void bindSeat();
    void dispatchIncoming();
    void checkBroken();
    static void globalAdded(void* data, wl_registry* registry, quint32 name, const char* interface,
                            quint32 version);
    static void globalRemoved(void* data, wl_registry* registry, quint32 name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::vector<Global> m_globals;
    QSocketNotifier* m_readable = nullptr;
    bool m_broken = false;
    bool m_tellsOfBreak = true;
};
