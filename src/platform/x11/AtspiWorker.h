#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// GLib's own names for its types, declared here so that GLib stays out of this header.
typedef struct _GMainContext GMainContext; // NOLINT(bugprone-reserved-identifier)
typedef struct _GSource GSource;           // NOLINT(bugprone-reserved-identifier)

// The one thread that talks to the accessibility bus, so that an application that hangs there
// never makes Qt's main thread wait. It iterates a GLib main context of its own, which holds
// libatspi's connections (see AtspiBus), and runs jobs between its events.
class AtspiWorker {
public:
    // Runs on the worker; stop is requested when the worker is being stopped.
    using Job = std::function<void(std::stop_token stop)>;

    // libatspi keeps one connection per process, so one worker serves every user: started when
    // none runs, stopped once its last user lets go.
    static std::shared_ptr<AtspiWorker> shared();

    AtspiWorker();
    // Waits for the job that runs to give up: at most one call to another application.
    ~AtspiWorker();
    AtspiWorker(const AtspiWorker&) = delete;
    AtspiWorker& operator=(const AtspiWorker&) = delete;

    // Runs the jobs one at a time, in the order they were posted.
    void post(Job job);

private:
    void run(const std::stop_token& stop);
    static int runJobs(void* worker);
    std::optional<Job> takeJob();

    GMainContext* m_context;
    // Ready while jobs wait; dispatched inside the context's iteration, where libatspi leaves
    // the dispatching of its connections to the context.
    GSource* m_jobSource;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::jthread m_thread;
};
