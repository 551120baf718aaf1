/*
 * Runs one clipboard job at a time on a thread of its own and passes the text to a handler.
 * Callers leave a request and a stop flag under the mutex, then write to an event descriptor that
 * interrupts the reader's waiting. The loop takes the newest request, runs it without the lock and
 * reports the result unless it was stopped meanwhile.
 */
#include "platform/x11/SelectionReadThread.h"

#include "platform/x11/X11Session.h"

#include <cstdint>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

SelectionReadThread::SelectionReadThread(ResultHandler handler, const SelectionReader::Limits& limits)
    : m_handler(std::move(handler))
    , m_limits(limits)
    , m_wakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without the descriptor no thread is started, and run answers each request with no value.
    if (m_wakeDescriptor < 0) {
        qCDebug(lcX11) << "No event descriptor for the clipboard reader; the clipboard is not read";
        return;
    }
    m_thread = std::thread([this] { loop(); });
}

SelectionReadThread::~SelectionReadThread() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_quitting = true;
            m_stopRunning = true;
        }
        // Quitting is set before the wake-up, so the thread finds it when it looks. The descriptor
        // is closed only after the join, as the thread reads from it until then.
        wake();
        m_thread.join();
    }
    if (m_wakeDescriptor >= 0)
        ::close(m_wakeDescriptor);
}

void SelectionReadThread::read(quint64 serial, const std::optional<SelectionReader::Ownership>& expected) {
    run(serial, [expected](SelectionReader& reader) { return reader.readClipboardText(expected); });
}

void SelectionReadThread::run(quint64 serial, Job job) {
    if (!m_thread.joinable()) {
        // Here the handler runs on the caller's thread, before run returns.
        m_handler(serial, std::nullopt);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        // Replaces a request that has not started yet; the handler never hears of that one.
        m_pending = Request{serial, std::move(job)};
        m_stopRunning = true;
    }
    wake();
}

void SelectionReadThread::cancel() {
    {
        const std::lock_guard lock(m_mutex);
        m_pending.reset();
        m_stopRunning = true;
    }
    wake();
}

void SelectionReadThread::loop() {
    // The connection belongs to this thread alone: xcb would let threads share one, but then a
    // wait here could take events meant for another.
    XcbPrivateConnection connection;
    SelectionReader reader(
        connection, m_wakeDescriptor, [this] { return shouldStop(); }, m_limits);
    for (;;) {
        // Cleared before the state is looked at, so that no wake-up written after it is lost.
        clearWake();
        std::unique_lock lock(m_mutex);
        if (m_quitting)
            return;
        const std::optional<Request> request = std::exchange(m_pending, std::nullopt);
        // Reset under the same lock that takes the request, so a stop meant for this request
        // cannot be wiped out.
        m_stopRunning = false;
        lock.unlock();
        if (!request) {
            reader.waitForWake();
            continue;
        }
        std::optional<QString> text = request->job(reader);
        if (!shouldStop())
            m_handler(request->serial, std::move(text));
    }
}

bool SelectionReadThread::shouldStop() {
    const std::lock_guard lock(m_mutex);
    return m_stopRunning;
}

void SelectionReadThread::wake() {
    const uint64_t one = 1;
    // Fails only when the counter is full, which already wakes the thread.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
}

// One read sets the counter back to zero however many wake-ups it holds, and returns at once when
// there are none, since the descriptor does not block.
void SelectionReadThread::clearWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(m_wakeDescriptor, &count, sizeof count);
}
