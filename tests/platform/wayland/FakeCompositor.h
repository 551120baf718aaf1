#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct wl_display;
struct wl_resource;

// A Wayland compositor of the tests' own on a thread of its own, for the protocols no compositor
// of Debian 12 offers: it has a seat and the standard clipboard-manager protocol
// (ext_data_control_v1) and nothing else. The test puts copies on its clipboard and reads what
// its client puts there. Listens in XDG_RUNTIME_DIR.
class FakeCompositor {
public:
    FakeCompositor();
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The name for WAYLAND_DISPLAY; empty when the socket could not be made.
    QByteArray socketName() const { return m_socketName; }
    // Another program's copy: the clipboard offers the text as the type, and writes it whenever
    // asked.
    void copy(const QByteArray& type, const QByteArray& text);
    // Asks whoever set the clipboard (or the primary selection) through the protocol for the type;
    // the descriptor the answer arrives on, -1 when nobody set it.
    int receive(const QByteArray& type, bool primary = false);

    struct Device;

private:
    // Runs the task on the compositor's thread and waits for it.
    void call(const std::function<void()>& task);
    void runQueued();
    void offerTo(Device& device, const QByteArray& type, const QByteArray& text);

    wl_display* m_display = nullptr;
    QByteArray m_socketName;
    int m_wakeDescriptor = -1;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_queue;
    std::thread m_thread;

    // Touched on the compositor's thread alone.
    std::vector<Device*> m_devices;
    wl_resource* m_selection = nullptr;
    wl_resource* m_primary = nullptr;

    friend struct FakeCompositorProtocol;
};
