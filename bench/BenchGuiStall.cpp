// The main thread's longest stall while other programs are slow or hostile: a 1 ms heartbeat timer
// runs on the controller's thread and the largest gap between its firings is the figure. Each case
// drives the real X11 backend in-process; run it inside scripts/x-session.sh.
#include "QtBenchmarkMain.h"
#include "app/AppDelegate.h"
#include "backend/PlatformFactory.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "platform/Platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto caseTimeout = 60s;

// Each waits for one xclip; xclip forks a server of its own and its first process ends soon.
std::list<std::jthread> reapers;

// The largest gap between two firings of a 1 ms timer on the main thread.
class Heartbeat {
public:
    Heartbeat() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }

    void start() {
        m_largestGapMs = 0;
        m_sinceBeat.start();
        m_timer.start();
    }
    double stop() {
        beat();
        m_timer.stop();
        return m_largestGapMs;
    }

private:
    void beat() {
        m_largestGapMs = std::max(m_largestGapMs, m_sinceBeat.nsecsElapsed() / 1e6);
        m_sinceBeat.restart();
    }

    QTimer m_timer;
    QElapsedTimer m_sinceBeat;
    double m_largestGapMs = 0;
};

// Turns the loop until the condition holds; false when it did not within the timeout.
bool turnUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = caseTimeout) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeout.count())
            return false;
        // The heartbeat wakes the loop every millisecond; spinning would take a core from the program.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// An owner of CLIPBOARD on a connection and thread of its own that hands out its text one byte at
// a time, each byte 0.4 s after the last, without end.
class TricklingOwner {
public:
    TricklingOwner()
        : m_thread([this] { run(); }) {}
    ~TricklingOwner() {
        m_stop = true;
        m_thread.join();
    }

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void run() {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        serve();
        xcb_disconnect(m_connection);
    }

    void serve() {
        const xcb_atom_t targets = atom("TARGETS");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        const xcb_atom_t incr = atom("INCR");
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        auto nextByte = std::chrono::steady_clock::time_point::max();
        bool waitingForDeletion = false;
        while (!m_stop) {
            pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&socket, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                    xcb_atom_t answered = request->property;
                    if (request->target == targets) {
                        const xcb_atom_t offered[] = {targets, utf8};
                        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                                            request->property, XCB_ATOM_ATOM, 32, 2, offered);
                    } else if (request->target == utf8) {
                        const uint32_t announced = 1 << 20;
                        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(m_connection, request->requestor, XCB_CW_EVENT_MASK,
                                                     &mask);
                        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                                            request->property, incr, 32, 1, &announced);
                        requestor = request->requestor;
                        property = request->property;
                        waitingForDeletion = true;
                    } else {
                        answered = XCB_ATOM_NONE;
                    }
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request->time;
                    notify.requestor = request->requestor;
                    notify.selection = request->selection;
                    notify.target = request->target;
                    notify.property = answered;
                    xcb_send_event(m_connection, 0, request->requestor, 0,
                                   reinterpret_cast<const char*>(&notify));
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (notify->window == requestor && notify->atom == property &&
                        notify->state == XCB_PROPERTY_DELETE && waitingForDeletion) {
                        waitingForDeletion = false;
                        nextByte = std::chrono::steady_clock::now() + 400ms;
                    }
                }
                std::free(event);
            }
            if (std::chrono::steady_clock::now() >= nextByte) {
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property,
                                    atom("UTF8_STRING"), 8, 1, "x");
                nextByte = std::chrono::steady_clock::time_point::max();
                waitingForDeletion = true;
            }
            xcb_flush(m_connection);
        }
    }

    std::atomic<bool> m_stop{false};
    xcb_connection_t* m_connection = nullptr;
    std::thread m_thread;
};

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-stall-XXXXXX")};
    // Settings and history in folders of their own, as in a home folder.
    DefaultsStore defaults{dir.filePath(QStringLiteral("config/Tavrel.conf"))};
    std::unique_ptr<Platform> platform = PlatformFactory::create();
    std::unique_ptr<AppDelegate> delegate;
    Heartbeat heartbeat;

    Fixture() {
        defaults.setInteger(100, Preferences::historyCapacity.key);
        delegate =
            std::make_unique<AppDelegate>(*platform, defaults, dir.filePath(QStringLiteral("history")));
        delegate->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
    }

    // Cheap enough to ask between turns even of a 100 MiB text: the cases make texts that differ
    // in size or in their first characters.
    bool newestIs(const QString& text) const {
        const QList<ClipboardEntry>& entries = delegate->store().entries();
        return !entries.isEmpty() && entries.first().text.size() == text.size() &&
               entries.first().text.first(std::min<qsizetype>(text.size(), 64)) ==
                   text.first(std::min<qsizetype>(text.size(), 64));
    }
};

// Copies like another application: xclip owns the text until another copy replaces it. Spawned
// without fork(): copying the page tables of this process, which holds the big texts, would be a
// stall of the benchmark's own.
void copyWithXclip(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    const char* arguments[] = {"xclip",       "-selection", "clipboard",      "-t",
                               "UTF8_STRING", "-i",         path.constData(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xclip", nullptr, nullptr, const_cast<char* const*>(arguments), environ) == 0)
        reapers.emplace_back([child] { waitpid(child, nullptr, 0); });
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// A text to copy, written to a file before the heartbeat starts: the benchmark's own work must not
// count as the controller's stall.
struct Copy {
    QString text;
    QString path;
};

Copy prepare(const QTemporaryDir& dir, const QString& name, const QString& text) {
    return {text, writeFile(dir, name, text.toUtf8())};
}

// Copies the text and turns the loop until it is the newest entry.
bool copyAndWait(Fixture& fixture, const Copy& copy) {
    if (copy.path.isEmpty())
        return false;
    copyWithXclip(copy.path);
    return turnUntil([&] { return fixture.newestIs(copy.text); });
}

// The benchmark's time is the mean of each round's largest stall; the counter is the largest of all.
void report(benchmark::State& state, double largestGapMs) {
    state.SetIterationTime(largestGapMs / 1000);
    const double largestSoFar = state.counters["largest_stall_ms"];
    state.counters["largest_stall_ms"] = std::max(largestSoFar, largestGapMs);
}

// An owner that trickles its text for ever, then a normal copy that replaces it.
void BM_StallWhileOwnerTrickles(benchmark::State& state) {
    Fixture fixture;
    int round = 0;
    for (auto _ : state) {
        const Copy after =
            prepare(fixture.dir, QStringLiteral("after"), QStringLiteral("after %1").arg(round++));
        fixture.heartbeat.start();
        auto owner = std::make_unique<TricklingOwner>();
        turnUntil([] { return false; }, 3s);
        if (!copyAndWait(fixture, after))
            state.SkipWithError("the copy after the trickling owner was not recorded");
        report(state, fixture.heartbeat.stop());
        owner.reset();
    }
}
BENCHMARK(BM_StallWhileOwnerTrickles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

// "a" and 100,000 combining marks in an order that canonical comparison has to sort, then a text
// that has to be compared with it.
void BM_StallCopyingCombiningMarks(benchmark::State& state) {
    Fixture fixture;
    QString marks = QStringLiteral("a");
    for (int i = 0; i < 100000; ++i)
        marks.append(QChar(i % 2 ? 0x0316 : 0x0301));
    int round = 0;
    for (auto _ : state) {
        const Copy marked = prepare(fixture.dir, QStringLiteral("marks"), QString::number(round) + marks);
        const Copy next =
            prepare(fixture.dir, QStringLiteral("next"), QStringLiteral("next %1").arg(round++));
        fixture.heartbeat.start();
        if (!copyAndWait(fixture, marked) || !copyAndWait(fixture, next))
            state.SkipWithError("a copy was not recorded");
        report(state, fixture.heartbeat.stop());
    }
}
BENCHMARK(BM_StallCopyingCombiningMarks)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

// A 100 MiB text, then ten small copies while it sits in the history.
void BM_StallCopying100MiBThenTenSmall(benchmark::State& state) {
    Fixture fixture;
    int round = 0;
    for (auto _ : state) {
        const Copy big =
            prepare(fixture.dir, QStringLiteral("big"), QString(100 << 20, QLatin1Char('a' + round % 26)));
        QList<Copy> small;
        for (int i = 0; i < 10; ++i)
            small.append(prepare(fixture.dir, QStringLiteral("small%1").arg(i),
                                 QStringLiteral("small %1.%2").arg(round).arg(i)));
        ++round;
        fixture.heartbeat.start();
        bool recorded = copyAndWait(fixture, big);
        for (int i = 0; recorded && i < small.size(); ++i)
            recorded = copyAndWait(fixture, small.at(i));
        if (!recorded)
            state.SkipWithError("a copy was not recorded");
        report(state, fixture.heartbeat.stop());
    }
}
BENCHMARK(BM_StallCopying100MiBThenTenSmall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

// The window to paste into stops answering (SIGSTOP) after it had the focus: activation, the
// accessibility bus, the paste script and the keystroke all meet a hung application.
void BM_StallPastingIntoHungApplication(benchmark::State& state) {
    const QString target = qEnvironmentVariable("TAVREL_BENCH_TARGET");
    if (target.isEmpty()) {
        state.SkipWithError("TAVREL_BENCH_TARGET names no window program");
        return;
    }
    Fixture fixture;
    fixture.platform->accessibility->requestTrust();
    for (auto _ : state) {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        window.setProcessEnvironment(environment);
        window.start(target, {fixture.dir.filePath(QStringLiteral("pasted"))});
        const bool inFront = turnUntil(
            [&] {
                const std::shared_ptr<RunningApplication> front =
                    fixture.platform->workspace->frontmostApplication();
                return front && front->processIdentifier() == window.processId();
            },
            10s);
        if (!inFront) {
            state.SkipWithError("the window to paste into never came to the front");
            break;
        }
        fixture.delegate->updateLastActiveApp(fixture.platform->workspace->frontmostApplication());
        ::kill(pid_t(window.processId()), SIGSTOP);
        bool finished = false;
        const QMetaObject::Connection ended = QObject::connect(
            &fixture.delegate->autoPaster(), &AutoPaster::pasteFinished, [&finished] { finished = true; });
        fixture.heartbeat.start();
        fixture.delegate->pasteText(QStringLiteral("pasted into a hung window"), true);
        if (!turnUntil([&] { return finished; }))
            state.SkipWithError("the paste never finished");
        QObject::disconnect(ended);
        report(state, fixture.heartbeat.stop());
        ::kill(pid_t(window.processId()), SIGCONT);
        window.kill();
        window.waitForFinished();
    }
}
BENCHMARK(BM_StallPastingIntoHungApplication)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(3));

} // namespace

int main(int argc, char* argv[]) {
    return qtBenchmarkMain(argc, argv, "BenchGuiStall", BenchmarkDisplay::x11);
}
