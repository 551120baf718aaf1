#pragma once

#include "platform/x11/SelectionReader.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Reads the clipboard's text on a thread and an X connection of its own, so that an owner that
// hangs or trickles never holds up the main thread. One read runs at a time; a newer one, a
// cancellation or the destructor stops it at once.
class SelectionReadThread {
public:
    // Called on the reading thread with the serial of a read that was not stopped, and its text.
    using ResultHandler = std::function<void(quint64 serial, std::optional<QString> text)>;
    // A read of another kind, run on the reading thread; its result goes to the handler.
    using Job = std::function<std::optional<QString>(SelectionReader& reader)>;

    SelectionReadThread(ResultHandler handler, const SelectionReader::Limits& limits);
    // Stops the running read without waiting for its owner.
    ~SelectionReadThread();
    SelectionReadThread(const SelectionReadThread&) = delete;
    SelectionReadThread& operator=(const SelectionReadThread&) = delete;

    // Reads the text of the expected ownership (whoever owns the clipboard when there is none),
    // stopping the read that runs.
    void read(quint64 serial, const std::optional<SelectionReader::Ownership>& expected);
    // Runs the job in place of a read, stopping the read that runs.
    void run(quint64 serial, Job job);
    // Stops the running read, whose result is then not reported.
    void cancel();

private:
    struct Request {
        quint64 serial;
        Job job;
    };

    void loop();
    bool shouldStop();
    void wake();
    void clearWake();

    const ResultHandler m_handler;
    const SelectionReader::Limits m_limits;
    std::mutex m_mutex;
    std::optional<Request> m_pending;
    bool m_stopRunning = false;
    bool m_quitting = false;
    // Written whenever the reading thread has to look at the state above; polled beside the
    // X connection, so that no wait outlasts a cancellation.
    int m_wakeDescriptor = -1;
    std::thread m_thread;
};
