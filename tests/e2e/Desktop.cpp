/*
 * Drives an X desktop through command-line tools and reads its state from their text output. The
 * window, pointer and clipboard queries go through run(), which gives empty bytes on a failed
 * start or a hang, so their parsers answer with an empty result, no value or a fallback. Window
 * ids travel as numbers, in decimal to xdotool and in hexadecimal to xwininfo and xprop. Programs
 * that must keep running take another path: copy() and start() store them in m_processes, which
 * owns them until stop(), stopAll() or the destructor ends them.
 */
#include "Desktop.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <utility>

namespace {

// Bounds one attempt in run(), not the attempts together.
constexpr int programTimeoutMilliseconds = 20000;
constexpr int ownerTimeoutMilliseconds = 10000;
constexpr int xErrorAttempts = 3;
// Beyond this depth a window is taken as no descendant (X trees are shallow).
constexpr int maxTreeDepth = 32;

// 4194307 becomes "0x400003".
QString hexId(Desktop::WindowId id) {
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

// Reads one decimal id per line. A line that is not wholly a number is skipped, as is the empty
// piece after the last newline, so empty output gives an empty list.
QList<Desktop::WindowId> windowIds(const QByteArray& output) {
    QList<Desktop::WindowId> ids;
    for (const QByteArray& line : output.split('\n')) {
        bool ok = false;
        const Desktop::WindowId id = line.trimmed().toUInt(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

// The number after "label:" in xwininfo's report.
std::optional<int> field(const QString& report, const QString& label) {
    // The match is case-sensitive, so "Width" does not find xwininfo's "Border width". The sign is
    // allowed because a window can start left of or above the screen.
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(report);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace

Desktop::~Desktop() {
    stopAll();
}

// Only the X error text on standard error leads to another attempt, each with a new process. A
// failed start or a timeout returns at once, and so does any other outcome, with what the tool
// printed.
QByteArray Desktop::run(const QString& program, const QStringList& arguments, const QByteArray& input) {
    // A window that vanishes while a tool walks the window tree ends the tool with an X error
    // (BadWindow): the walk is tried again.
    for (int attempt = 0; attempt < xErrorAttempts; ++attempt) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted())
            return {};
        process.write(input);
        // Ends the tool's standard input once the buffered input is written; a tool that reads to
        // the end of its input would otherwise wait until the timeout.
        process.closeWriteChannel();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; },
                             programTimeoutMilliseconds)) {
            process.kill();
            // Waits for the killed process to end before its QProcess is destroyed.
            process.waitForFinished();
            return {};
        }
        if (!process.readAllStandardError().contains("X Error of failed request"))
            return process.readAllStandardOutput();
    }
    return {};
}

bool Desktop::hasProgram(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The arguments "test --tavrel /bin/t -v2" with the option "--tavrel" store "/bin/t" and return
// "test -v2". An option in last place has no value and stays in the rest; of a repeated option the
// last value counts.
QStringList Desktop::takeOptions(const QStringList& arguments,
                                 const QList<std::pair<QString, QString*>>& options) {
    QStringList rest;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const auto option = std::find_if(options.begin(), options.end(), [&](const auto& named) {
            return named.first == arguments.at(index);
        });
        if (option != options.end() && index + 1 < arguments.size())
            *option->second = arguments.at(++index);
        else
            rest.append(arguments.at(index));
    }
    return rest;
}

// With --all a window must match both the PID and the class; by default xdotool accepts either
// one.
QList<Desktop::WindowId> Desktop::windows(qint64 pid, const QString& classPattern, bool onlyVisible) {
    QStringList arguments{"search", "--all", "--pid", QString::number(pid)};
    if (onlyVisible)
        arguments << QStringLiteral("--onlyvisible");
    // The pattern comes last.
    arguments << QStringLiteral("--class") << classPattern;
    return windowIds(run(QStringLiteral("xdotool"), arguments));
}

// The class name is escaped and anchored, so the dot in "Wrapper-2.0" matches only a dot. xprop
// prints the instance before the class, as in "wrapper-2.0", "Wrapper-2.0". A window that is gone
// by then yields no such text and is left out.
QList<Desktop::WindowId> Desktop::windowsOfClass(const QString& className, const QString& instanceName) {
    // xdotool matches one pattern per search: the instance name is checked here.
    const QList<WindowId> candidates = windowIds(
        run(QStringLiteral("xdotool"),
            {"search", "--class", QStringLiteral("^%1$").arg(QRegularExpression::escape(className))}));
    QList<WindowId> found;
    for (const WindowId id : candidates) {
        const QString report =
            QString::fromUtf8(run(QStringLiteral("xprop"), {"-id", hexId(id), "WM_CLASS"}));
        if (report.contains(QStringLiteral("\"%1\", \"%2\"").arg(instanceName, className)))
            found.append(id);
    }
    return found;
}

std::optional<Desktop::Window> Desktop::window(WindowId id) {
    const QString report = QString::fromUtf8(run(QStringLiteral("xwininfo"), {"-id", hexId(id)}));
    const std::optional<int> x = field(report, QStringLiteral("Absolute upper-left X"));
    const std::optional<int> y = field(report, QStringLiteral("Absolute upper-left Y"));
    const std::optional<int> width = field(report, QStringLiteral("Width"));
    const std::optional<int> height = field(report, QStringLiteral("Height"));
    // A vanished window has no numbers in its report: it gives no value rather than an empty
    // rectangle.
    if (!x || !y || !width || !height)
        return std::nullopt;
    Window window;
    window.id = id;
    window.geometry = QRect(*x, *y, *width, *height);
    // Viewable means that the window and all its ancestors are mapped.
    window.isViewable = report.contains(QStringLiteral("Map State: IsViewable"));
    window.isOverrideRedirect = report.contains(QStringLiteral("Override Redirect State: yes"));
    return window;
}

std::optional<Desktop::WindowId> Desktop::parent(WindowId id) {
    const QString report =
        QString::fromUtf8(run(QStringLiteral("xwininfo"), {"-children", "-id", hexId(id)}));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Parent window id: 0x([0-9a-fA-F]+)")).match(report);
    if (!match.hasMatch())
        return std::nullopt;
    const WindowId parentId = match.captured(1).toUInt(nullptr, 16);
    // The root window has no parent and reports 0, which ends the climb in isDescendant().
    if (parentId == 0)
        return std::nullopt;
    return parentId;
}

// Climbs from the parent upwards with one xwininfo run per level, so a window does not count as
// its own descendant.
bool Desktop::isDescendant(WindowId id, WindowId ancestor) {
    std::optional<WindowId> current = parent(id);
    for (int depth = 0; current && depth < maxTreeDepth; ++depth) {
        if (*current == ancestor)
            return true;
        current = parent(*current);
    }
    return false;
}

QStringList Desktop::windowTypes(WindowId id) {
    const QString report =
        QString::fromUtf8(run(QStringLiteral("xprop"), {"-id", hexId(id), "_NET_WM_WINDOW_TYPE"}));
    // A window without the property has no "=" in its report and gives an empty list. Several
    // types are separated by commas, in the window's order of preference.
    const qsizetype equals = report.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    QStringList types = report.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& type : types)
        type = type.trimmed();
    return types;
}

std::optional<Desktop::WindowId> Desktop::activeWindow() {
    const QList<WindowId> ids = windowIds(run(QStringLiteral("xdotool"), {"getactivewindow"}));
    if (ids.isEmpty())
        return std::nullopt;
    return ids.first();
}

void Desktop::activate(WindowId id) {
    run(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::number(id)});
}

void Desktop::moveWindow(WindowId id, QPoint topLeft) {
    run(QStringLiteral("xdotool"), {"windowmove", "--sync", QString::number(id), QString::number(topLeft.x()),
                                    QString::number(topLeft.y())});
}

// A dimension that cannot be read is 0.
QSize Desktop::screenSize() {
    const QString root = QString::fromUtf8(run(QStringLiteral("xwininfo"), {"-root"}));
    return {field(root, QStringLiteral("Width")).value_or(0),
            field(root, QStringLiteral("Height")).value_or(0)};
}

// The property holds x, y, width and height for each desktop in turn: "= 0, 0, 1920, 1048, 0, 0,
// 1920, 1048" gives the first four. Without it the whole screen is taken.
QRect Desktop::workArea() {
    const QString report = QString::fromUtf8(run(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"}));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(report);
    if (match.hasMatch())
        return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt());
    return QRect(QPoint(), screenSize());
}

QPoint Desktop::pointer() {
    const QString report = QString::fromUtf8(run(QStringLiteral("xdotool"), {"getmouselocation", "--shell"}));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("X=(-?\\d+)\\nY=(-?\\d+)")).match(report);
    // (-1, -1) stands for a failed read. It equals no point on the screen, so moveTo() still makes
    // its move.
    return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt()) : QPoint(-1, -1);
}

// --sync waits until the pointer has moved, which never happens where it is already.
void Desktop::moveTo(QPoint point) {
    if (pointer() == point)
        return;
    run(QStringLiteral("xdotool"),
        {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
}

// The click carries no position of its own and lands where the pointer is, so the move must come
// first.
void Desktop::click(QPoint point, int button) {
    moveTo(point);
    run(QStringLiteral("xdotool"), {"click", QString::number(button)});
}

void Desktop::key(const QString& chord) {
    run(QStringLiteral("xdotool"), {"key", chord});
}

QString Desktop::windowName(WindowId id) {
    return QString::fromUtf8(run(QStringLiteral("xdotool"), {"getwindowname", QString::number(id)}))
        .trimmed();
}

// The "--" ends the options, so that text starting with "-" is typed and not parsed.
void Desktop::type(const QString& text) {
    run(QStringLiteral("xdotool"), {"type", "--", text});
}

void Desktop::screenshot(const QString& path, QRect area) {
    // An area 300 wide and 200 high at (10, 20) becomes "300x200+10+20"; +repage then drops that
    // offset from the saved picture.
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    run(QStringLiteral("import"), {"-window", "root", "-crop", crop, "+repage", path});
}

// The returned process belongs to m_processes and is valid until it is stopped. Null means that
// xclip did not start, ended early or did not report in time.
QProcess* Desktop::copy(const QByteArray& content, const QString& target) {
    auto owner = std::make_unique<QProcess>();
    // With both channels merged, the wait below finds xclip's report by reading standard output
    // alone.
    owner->setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground, so that it is stopped by its own PID; it reports each answered request.
    owner->start(QStringLiteral("xclip"),
                 {"-selection", "clipboard", "-quiet", "-verbose", "-t", target, "-i"});
    if (!owner->waitForStarted())
        return nullptr;
    owner->write(content);
    owner->closeWriteChannel();
    QProcess* process = owner.get();
    // Stored before the wait, so that the process is stopped with the others even if the wait
    // fails.
    m_processes.push_back(std::move(owner));
    const bool owns = QTest::qWaitFor(
        [process] {
            // Peeking leaves the output in the buffer, so a report that arrives in pieces is still
            // matched whole. An ended process stops the wait early, which is why the state is
            // checked again afterwards.
            return process->peek(process->bytesAvailable())
                       .contains("Waiting for selection request number 1") ||
                   process->state() == QProcess::NotRunning;
        },
        ownerTimeoutMilliseconds);
    return owns && process->state() == QProcess::Running ? process : nullptr;
}

QByteArray Desktop::clipboardText() {
    return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
}

// The environment given replaces the inherited one. Standard error goes to the test's own, while
// standard output stays readable from the returned process, which m_processes owns.
QProcess* Desktop::start(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted())
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// The pointer is only compared with the stored ones; one that is not among them, such as null, is
// ignored. After a match the process is destroyed and the caller's pointer must not be used again.
void Desktop::stop(QProcess* process) {
    const auto owned =
        std::find_if(m_processes.begin(), m_processes.end(),
                     [process](const std::unique_ptr<QProcess>& each) { return each.get() == process; });
    if (owned == m_processes.end())
        return;
    stopProcess(**owned);
    m_processes.erase(owned);
}

void Desktop::stopAll() {
    for (const std::unique_ptr<QProcess>& process : m_processes)
        stopProcess(*process);
    m_processes.clear();
}

// Asks the process to end and kills it after three seconds without an exit. stopAll() goes through
// the processes one by one, so these waits can add up.
void Desktop::stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}
