// How fast the popup and the tray menu of the real program open once a 100 MiB text is in the
// history. Tavrel runs as a process of its own with a fresh user; this benchmark presses the
// shortcut and clicks the tray icon through XTEST and watches the X server on a connection of
// its own. Run it inside scripts/x-session.sh; --tavrel=PROGRAM (or TAVREL_PROGRAM) names the
// program, else the tavrel beside this build's bench folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr qint64 mebibyte = 1024 * 1024;
constexpr qint64 bigTextSize = 100 * mebibyte;
constexpr int openingsPerRun = 15;
constexpr int openingAttempts = 5;

constexpr auto startTimeout = std::chrono::seconds(20);
constexpr auto recordTimeout = std::chrono::seconds(120);
constexpr auto idleTimeout = std::chrono::seconds(30);
// A deadline for a surface that never comes, long enough for a loaded machine; what is measured is
// the time it took.
constexpr auto openTimeout = std::chrono::seconds(20);
// The monitor takes what is on the clipboard at its start as already seen: two polls pass first.
constexpr auto monitorSettle = std::chrono::milliseconds(1200);
// Between openings, so that each one starts from a quiet program.
constexpr auto openingPause = std::chrono::milliseconds(200);
constexpr auto pollInterval = std::chrono::milliseconds(10);
// Tavrel counts as idle once it spends at most one clock tick of CPU over this long.
constexpr auto idleSample = std::chrono::milliseconds(300);

// The popup opens at the pointer; the click that closes it lands far from there, on the bare root.
constexpr QPoint popupPointer{400, 300};
constexpr QPoint awayPoint{1250, 20};

// The fresh user's folders, each below its temporary home.
constexpr std::pair<const char*, const char*> userFolders[] = {{"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_DATA_HOME", "data"},
                                                               {"XDG_CACHE_HOME", "cache"},
                                                               {"XDG_RUNTIME_DIR", "runtime"}};

// X keysyms of the keys pressed here.
constexpr xcb_keysym_t superLeft = 0xffeb;
constexpr xcb_keysym_t shiftLeft = 0xffe1;
constexpr xcb_keysym_t letterV = 0x0076;
constexpr xcb_keysym_t escape = 0xff1b;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbPointer = std::unique_ptr<T, FreeDeleter>;

double since(Clock::time_point start) {
    return Milliseconds(Clock::now() - start).count();
}

template <typename Condition> bool waitFor(Condition condition, Clock::duration timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

// The process's CPU time so far, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

bool writeBigText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text("Big text begins here\n");
    text.reserve(bigTextSize);
    char line[64];
    for (int number = 0; text.size() < bigTextSize; ++number)
        text.append(line,
                    std::snprintf(line, sizeof line, "line %08d of the big text, plain ASCII\n", number));
    text.truncate(bigTextSize);
    return file.write(text) == bigTextSize;
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The benchmark's own X connection: it presses keys and clicks through XTEST, asks about windows,
// and hears of every top-level window, its map, its exposure and every drawing into it.
class XConnection {
public:
    XConnection()
        : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_keySymbols = xcb_key_symbols_alloc(m_connection);
        m_pidAtom = atom("_NET_WM_PID");
        const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootMask);
        startDamage();
    }
    ~XConnection() {
        if (m_keySymbols)
            xcb_key_symbols_free(m_keySymbols);
        xcb_disconnect(m_connection);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isUsable() const {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_query_extension_reply_t* test = xcb_get_extension_data(m_connection, &xcb_test_id);
        return test && test->present && m_damageEvent != 0;
    }
    xcb_window_t root() const { return m_root; }
    uint8_t damageEvent() const { return m_damageEvent; }

    // Hears of the window's map, exposure and drawing from now on; false when the window was
    // mapped before, so that its exposure and first drawing may have gone unheard.
    bool watch(xcb_window_t window) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_create(m_connection, xcb_generate_id(m_connection), window,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        const auto state = attributes(window);
        return !state || state->map_state == XCB_MAP_STATE_UNMAPPED;
    }

    // The next event, or nothing once the deadline passes.
    XcbPointer<xcb_generic_event_t> nextEvent(Clock::time_point deadline) {
        xcb_flush(m_connection);
        while (true) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                return XcbPointer<xcb_generic_event_t>(event);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(m_connection))
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(left.count()));
        }
    }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        const XcbPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        return {first, first + xcb_query_tree_children_length(tree.get())};
    }

    std::optional<xcb_get_window_attributes_reply_t> attributes(xcb_window_t window) {
        const XcbPointer<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return reply ? std::optional(*reply) : std::nullopt;
    }

    bool isViewable(xcb_window_t window) {
        const auto reply = attributes(window);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    uint32_t pid(xcb_window_t window) {
        const QByteArray value = property(window, m_pidAtom, XCB_ATOM_CARDINAL);
        uint32_t pid = 0;
        if (value.size() == sizeof pid)
            std::memcpy(&pid, value.constData(), sizeof pid);
        return pid;
    }

    // WM_CLASS holds the instance name and the class name, each ended by a NUL.
    QByteArray className(xcb_window_t window) {
        const QList<QByteArray> names = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        return names.value(1);
    }

    QRect geometryOnScreen(xcb_window_t window) {
        const XcbPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (!geometry || !origin)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    void moveTo(QPoint point) {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                            static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()), 0);
    }

    void click(QPoint point) {
        moveTo(point);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // Presses the keys in order and releases them in reverse, as a hand does.
    bool chord(const std::vector<xcb_keysym_t>& keys) {
        std::vector<xcb_keycode_t> codes;
        for (const xcb_keysym_t key : keys) {
            const XcbPointer<xcb_keycode_t> code(xcb_key_symbols_get_keycode(m_keySymbols, key));
            if (!code || *code == XCB_NO_SYMBOL)
                return false;
            codes.push_back(*code);
        }
        for (const xcb_keycode_t code : codes)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_atom_t atom(std::string_view name) {
        const XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1024), nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    void startDamage() {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        // The server accepts no other damage request before the version is agreed.
        if (XcbPointer<xcb_damage_query_version_reply_t>(xcb_damage_query_version_reply(
                m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr)))
            m_damageEvent = damage->first_event;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_key_symbols_t* m_keySymbols = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    uint8_t m_damageEvent = 0;
};

enum class Surface { popup, menu };

// One opening, in milliseconds from the flushed key press or click: the window became viewable,
// the server asked for it to be painted, and the program's first drawing into it arrived.
struct Opening {
    double mapped = -1;
    double exposed = -1;
    double drawn = -1;
};

struct Openings {
    std::vector<double> mapped;
    std::vector<double> exposed;
    std::vector<double> drawn;

    void add(const Opening& opening) {
        mapped.push_back(opening.mapped);
        exposed.push_back(opening.exposed);
        drawn.push_back(opening.drawn);
    }
};

// Tavrel for a fresh user, with the 100 MiB text recorded; it and the clipboard owner are
// stopped by their own PIDs at the end.
class Session {
public:
    explicit Session(QString program)
        : m_program(std::move(program)) {}
    ~Session() {
        for (QProcess* process : {&m_tavrel, &m_clipboardOwner}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts Tavrel and records the big text; the reason on failure.
    std::optional<QString> prepare() {
        if (!m_x.isUsable())
            return QStringLiteral("no X server with XTEST and DAMAGE: run inside scripts/x-session.sh");
        if (!startTavrel())
            return QStringLiteral("%1 did not start or showed no tray icon").arg(m_program);
        if (!recordBigText())
            return QStringLiteral("the 100 MiB text was not recorded");
        if (!waitUntilIdle())
            return QStringLiteral("Tavrel stayed busy after recording");
        // Where the tray has settled its icons.
        m_trayIcon = findTrayIcon(m_x.root(), false);
        drainEvents(Clock::now());
        return std::nullopt;
    }

    double recordMilliseconds() const { return m_recordMilliseconds; }

    // The first opening of each surface builds its window: it is measured apart.
    std::optional<Opening> coldOpening(Surface surface) {
        if (!m_cold[index(surface)])
            m_cold[index(surface)] = openAndClose(surface);
        return m_cold[index(surface)];
    }

    // An opening whose window was made and mapped before the watch on it took hold is repeated.
    std::optional<Opening> openAndClose(Surface surface) {
        for (int attempt = 0; attempt < openingAttempts; ++attempt) {
            if (surface == Surface::popup)
                m_x.moveTo(popupPointer);
            drainEvents(Clock::now() + openingPause);
            if (surface == Surface::popup ? !m_x.chord({superLeft, shiftLeft, letterV}) : !clickTrayIcon())
                return std::nullopt;
            const Clock::time_point start = Clock::now();
            const std::optional<Opening> opening = awaitOpening(surface, start);
            if (!opening || !close(surface))
                return std::nullopt;
            if (opening->drawn >= 0)
                return opening;
        }
        return std::nullopt;
    }

private:
    static size_t index(Surface surface) { return surface == Surface::popup ? 0 : 1; }

    bool startTavrel() {
        if (!m_user.isValid() || !QDir(m_user.path()).mkpath(QStringLiteral("runtime")) ||
            !QFile::setPermissions(m_user.filePath(QStringLiteral("runtime")),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_user.path());
        for (const auto& [variable, folder] : userFolders)
            environment.insert(QString::fromLatin1(variable), m_user.filePath(QString::fromLatin1(folder)));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_tavrel.setProcessEnvironment(environment);
        m_tavrel.setProcessChannelMode(QProcess::ForwardedChannels);
        m_tavrel.start(m_program, QStringList());
        const auto iconOrEnd = [this] {
            m_trayIcon = findTrayIcon(m_x.root(), false);
            return !m_trayIcon.isEmpty() || m_tavrel.state() != QProcess::Running;
        };
        if (!m_tavrel.waitForStarted() || !waitFor(iconOrEnd, startTimeout) ||
            m_tavrel.state() != QProcess::Running)
            return false;
        std::this_thread::sleep_for(monitorSettle);
        return true;
    }

    // Takes CLIPBOARD with the file's content as xclip does, then waits for history.json to hold it.
    bool recordBigText() {
        const QString text = m_user.filePath(QStringLiteral("big.txt"));
        const QString report = m_user.filePath(QStringLiteral("xclip.log"));
        if (!writeBigText(text))
            return false;
        m_clipboardOwner.setStandardOutputFile(report);
        m_clipboardOwner.setProcessChannelMode(QProcess::MergedChannels);
        m_clipboardOwner.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-quiet", "-verbose",
                                                         "-t", "UTF8_STRING", "-i", text});
        const auto owns = [&report] {
            QFile file(report);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Waiting for selection request");
        };
        if (!m_clipboardOwner.waitForStarted() || !waitFor(owns, startTimeout))
            return false;
        const Clock::time_point owned = Clock::now();
        const QString history = m_user.filePath(QStringLiteral("data/Tavrel/history.json"));
        // The history is written to a temporary file and renamed: the size is that of a whole file.
        if (!waitFor([&history] { return QFileInfo(history).size() > bigTextSize; }, recordTimeout))
            return false;
        m_recordMilliseconds = since(owned);
        return true;
    }

    bool waitUntilIdle() {
        const qint64 pid = m_tavrel.processId();
        return waitFor(
            [pid] {
                const long long before = cpuTicks(pid);
                std::this_thread::sleep_for(idleSample);
                const long long after = cpuTicks(pid);
                // Two idle polls cost a tick at most.
                return before >= 0 && after - before <= 1;
            },
            idleTimeout);
    }

    // The icon is Tavrel's window embedded somewhere inside trayer's panel.
    QRect findTrayIcon(xcb_window_t window, bool insideTray) {
        for (const xcb_window_t child : m_x.children(window)) {
            if (insideTray && m_x.pid(child) == m_tavrel.processId() && m_x.isViewable(child))
                return m_x.geometryOnScreen(child);
            const QRect found = findTrayIcon(child, insideTray || m_x.className(child) == "trayer");
            if (!found.isEmpty())
                return found;
        }
        return {};
    }

    bool clickTrayIcon() {
        if (m_trayIcon.isEmpty())
            return false;
        m_x.click(m_trayIcon.center());
        return true;
    }

    // Tavrel's viewable window of this kind at or below the window: the popup is a managed window
    // (inside a frame of the window manager), the menu one that bypasses the window manager.
    xcb_window_t findSurface(Surface surface, xcb_window_t window) {
        const auto attributes = m_x.attributes(window);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            m_x.pid(window) == m_tavrel.processId() &&
            static_cast<bool>(attributes->override_redirect) == (surface == Surface::menu))
            return window;
        for (const xcb_window_t child : m_x.children(window)) {
            if (const xcb_window_t found = findSurface(surface, child))
                return found;
        }
        return XCB_NONE;
    }

    // Every new top-level window is watched, usually before it is mapped; on a loaded machine the
    // program can map it first, and then its exposure and first drawing cannot be relied upon.
    void noteCreated(const xcb_generic_event_t& event) {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        if (created.parent == m_x.root() && !m_x.watch(created.window))
            m_unseen.insert(created.window);
    }

    void drainEvents(Clock::time_point until) {
        while (const XcbPointer<xcb_generic_event_t> event = m_x.nextEvent(until)) {
            if ((event->response_type & 0x7f) == XCB_CREATE_NOTIFY)
                noteCreated(*event);
        }
    }

    std::optional<Opening> awaitOpening(Surface surface, Clock::time_point start) {
        xcb_window_t& shown = m_surfaces[index(surface)];
        Opening opening;
        const Clock::time_point deadline = start + openTimeout;
        while (opening.drawn < 0) {
            const XcbPointer<xcb_generic_event_t> event = m_x.nextEvent(deadline);
            if (!event)
                return std::nullopt;
            const double at = since(start);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                noteCreated(*event);
            } else if (type == XCB_MAP_NOTIFY && opening.mapped < 0) {
                const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(*event);
                // A known window may have been replaced: a map of a top-level window is searched.
                if ((shown == XCB_NONE || !m_x.isViewable(shown)) && map.event == m_x.root())
                    shown = findSurface(surface, map.window);
                if (shown != XCB_NONE && m_x.isViewable(shown))
                    opening.mapped = at;
                if (opening.mapped >= 0 && m_unseen.erase(shown))
                    return opening;
            } else if (type == XCB_EXPOSE && opening.mapped >= 0 && opening.exposed < 0) {
                if (reinterpret_cast<const xcb_expose_event_t&>(*event).window == shown)
                    opening.exposed = at;
            } else if (type == m_x.damageEvent() && opening.exposed >= 0) {
                // Drawing before the exposure is the server's own background, not the program's.
                if (reinterpret_cast<const xcb_damage_notify_event_t&>(*event).drawable == shown)
                    opening.drawn = at;
            }
        }
        return opening;
    }

    bool close(Surface surface) {
        if (surface == Surface::popup)
            m_x.click(awayPoint);
        else if (!m_x.chord({escape}))
            return false;
        const xcb_window_t shown = m_surfaces[index(surface)];
        return waitFor([&] { return !m_x.isViewable(shown); }, openTimeout);
    }

    QString m_program;
    XConnection m_x;
    QTemporaryDir m_user;
    QProcess m_tavrel;
    QProcess m_clipboardOwner;
    // Found once at the start, so that no search of the window tree falls inside a measurement.
    QRect m_trayIcon;
    double m_recordMilliseconds = -1;
    xcb_window_t m_surfaces[2] = {XCB_NONE, XCB_NONE};
    std::set<xcb_window_t> m_unseen;
    std::optional<Opening> m_cold[2];
};

void reportOpenings(benchmark::State& state, Session& session, const Openings& openings,
                    const std::optional<Opening>& cold) {
    state.counters["mapped_median_ms"] = median(openings.mapped);
    state.counters["exposed_median_ms"] = median(openings.exposed);
    state.counters["drawn_median_ms"] = median(openings.drawn);
    state.counters["first_mapped_ms"] = cold ? cold->mapped : -1;
    state.counters["first_drawn_ms"] = cold ? cold->drawn : -1;
    state.counters["record_ms"] = session.recordMilliseconds();
}

// From the flushed shortcut (or click) to the surface being viewable, after one untimed first opening.
void measureOpenings(benchmark::State& state, Session& session, Surface surface, const char* failure) {
    const std::optional<Opening> cold = session.coldOpening(surface);
    Openings openings;
    for (auto _ : state) {
        const std::optional<Opening> opening = cold ? session.openAndClose(surface) : std::nullopt;
        if (!opening) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(opening->mapped / 1000);
        openings.add(*opening);
    }
    reportOpenings(state, session, openings, cold);
}

// The program to measure: --tavrel=PROGRAM, then TAVREL_PROGRAM, then the build's own tavrel.
QString takeProgram(int& argc, char* argv[]) {
    constexpr std::string_view option = "--tavrel=";
    QString program = qEnvironmentVariable("TAVREL_PROGRAM");
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.substr(0, option.size()) == option)
            program = QString::fromLocal8Bit(argument.substr(option.size()));
        else
            argv[kept++] = argv[index];
    }
    argc = kept;
    return program.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tavrel")
                             : program;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("BenchOpenLatency needs an X server: run it through scripts/x-session.sh\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QString program = takeProgram(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Session session(program);
    if (const std::optional<QString> failure = session.prepare()) {
        std::fprintf(stderr, "BenchOpenLatency: %s\n", qPrintable(*failure));
        return 1;
    }
    std::fprintf(stderr, "100 MiB text recorded %.0f ms after the copy\n", session.recordMilliseconds());
    benchmark::RegisterBenchmark("BM_PopupAfterBigText",
                                 [&session](benchmark::State& state) {
                                     measureOpenings(state, session, Surface::popup,
                                                     "the shortcut opened no popup");
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(openingsPerRun);
    benchmark::RegisterBenchmark("BM_MenuAfterBigText",
                                 [&session](benchmark::State& state) {
                                     measureOpenings(state, session, Surface::menu,
                                                     "the tray icon's click opened no menu");
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(openingsPerRun);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
