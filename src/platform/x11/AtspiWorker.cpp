/*
 * Runs posted jobs one after another on a thread that iterates its own GLib context. post queues a
 * job and makes a custom source due; the context then dispatches runJobs, which empties the queue.
 * The mutex guards only the queue, while the source's ready time carries the signal between
 * threads.
 */
#include "platform/x11/AtspiWorker.h"

#include "platform/x11/AtspiBus.h"

#include <glib.h>

namespace {

gboolean dispatchJobs(GSource*, GSourceFunc callback, gpointer data) {
    return callback(data);
}

// A source that is ready exactly when its ready time says so.
GSourceFuncs jobSourceFunctions = {nullptr, nullptr, dispatchJobs, nullptr, nullptr, nullptr};

} // namespace

// The weak pointer lets the worker end with its last user; the next call then starts a new one.
std::shared_ptr<AtspiWorker> AtspiWorker::shared() {
    static std::weak_ptr<AtspiWorker> running;
    std::shared_ptr<AtspiWorker> worker = running.lock();
    if (!worker) {
        worker = std::make_shared<AtspiWorker>();
        running = worker;
    }
    return worker;
}

AtspiWorker::AtspiWorker()
    : m_context(g_main_context_new())
    , m_jobSource(g_source_new(&jobSourceFunctions, sizeof(GSource))) {
    g_source_set_callback(m_jobSource, &AtspiWorker::runJobs, this, nullptr);
    g_source_attach(m_jobSource, m_context);
    // Started last, because the thread uses the context and the source at once.
    m_thread = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

AtspiWorker::~AtspiWorker() {
    m_thread.request_stop();
    // The thread may be blocked in an iteration and would not notice the stop request by itself.
    // Context and source may go only after the join, and jobs still queued are dropped.
    g_main_context_wakeup(m_context);
    m_thread.join();
    g_source_destroy(m_jobSource);
    g_source_unref(m_jobSource);
    g_main_context_unref(m_context);
}

void AtspiWorker::post(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    g_source_set_ready_time(m_jobSource, 0);
}

void AtspiWorker::run(const std::stop_token& stop) {
    g_main_context_push_thread_default(m_context);
    while (!stop.stop_requested()) {
        AtspiBus::keepConnectionsOnWorker();
        g_main_context_iteration(m_context, TRUE);
    }
    g_main_context_pop_thread_default(m_context);
}

int AtspiWorker::runJobs(void* data) {
    auto* worker = static_cast<AtspiWorker*>(data);
    // Cleared before the queue is read, so that a job posted meanwhile makes it ready again.
    g_source_set_ready_time(worker->m_jobSource, -1);
    const std::stop_token stop = worker->m_thread.get_stop_token();
    while (!stop.stop_requested()) {
        std::optional<Job> job = worker->takeJob();
        if (!job)
            break;
        // Repeated before each job, as the one before may have opened new connections.
        AtspiBus::keepConnectionsOnWorker();
        (*job)(stop);
    }
    return G_SOURCE_CONTINUE;
}

std::optional<AtspiWorker::Job> AtspiWorker::takeJob() {
    const std::lock_guard lock(m_mutex);
    if (m_jobs.empty())
        return std::nullopt;
    // Moved out so that the job runs without the lock and can itself post.
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return job;
}
