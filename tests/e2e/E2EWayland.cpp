// Tavrel under a Wayland compositor as a user meets it: the real program in a headless sway
// session (scripts/sway-session.sh), copies made by Wayland and X clients, keys sent through a
// virtual keyboard of the test's own (tavrel-wayland-peer). Each case starts its own Tavrel for a
// fresh user, so that any case can run alone.

#include "Desktop.h"
#include "FreshUser.h"
#include "PasteLog.h"
#include "SwayTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr int recordTimeoutMilliseconds = 5000;
constexpr int windowTimeoutMilliseconds = 10000;
constexpr int pasteTimeoutMilliseconds = 5000;
// Tavrel takes what is on the clipboard when it starts as no copy: until it is seen to record,
// each try makes a new copy and waits this long for it.
constexpr int listenAttempts = 10;
constexpr int listenAttemptMilliseconds = 1500;

// Typed behind a paste: once it has arrived, anything the paste were to bring later would show
// up behind it.
const QString sentinel = QStringLiteral("#END");

struct Programs {
    QString tavrel;
    QString peer;
    // An X client whose copies carry what the test asks, the secret hint included.
    QString xPeer;
};

// Who makes a copy: a Wayland client (wl-copy) or an X client under XWayland (xclip).
enum class Copier { wayland, x };

bool hasXWayland() {
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The XWayland of this session, found by its display among this user's processes; 0 when none.
pid_t xwaylandProcess() {
    const QByteArray display = qgetenv("DISPLAY");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() > 1 && arguments[0].endsWith("Xwayland") && arguments[1] == display &&
            QFileInfo(file).ownerId() == ::getuid())
            return pid_t(entry.toInt());
    }
    return 0;
}

} // namespace

class E2EWayland : public QObject {
    Q_OBJECT

public:
    explicit E2EWayland(Programs programs)
        : m_programs(std::move(programs)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void waylandCopiesAreRecordedWhileFootHasFocus();
    void secretCopyIsNotRecorded();
    void pasteFromPopupArrivesOnceInFoot();
    void pasteGoesIntoAWaylandEditorThroughTheAccessibilityBus();
    void copiesOfXClientsAreRecorded();
    void secretCopyOfAnXClientIsNotRecorded();
    void startsAndRecordsWithoutXWayland();
    void recordsCopiesAfterAnOfferOfManyTypes();
    // Last: XWayland may take a while to come back for the cases after it.
    void goesOnRecordingWhenXWaylandGoes();

private:
    // The fresh user's environment for the session's compositor: Qt picks its platform itself.
    QProcessEnvironment environment() const;
    // Starts Tavrel and copies until a copy is recorded; the text of that copy.
    // Its stderr goes to the paste log when one is named, with how each paste ended.
    std::optional<QString> startTavrel(Copier copier, const PasteLog* pasteLog = nullptr);
    // Copies until a copy is recorded; the text of that copy.
    std::optional<QString> waitUntilListening(Copier copier);
    bool copy(Copier copier, const QString& text);
    bool copyAndWaitUntilRecorded(Copier copier, const QString& text);
    // Hands a line to the peer's keyboard ("type Down Return", "write text"); whether the
    // compositor has the keys.
    bool typeLine(const QString& line);
    // Starts the peer's copy; the peer, once it holds the clipboard.
    QProcess* startPeerCopy(const QString& command, const QString& text);
    // Asks the running Tavrel to show its popup, as the shortcut does; whether it came up with the
    // keyboard.
    bool showPopup();
    // Starts a program with a window and waits until sway shows and focuses it.
    std::optional<SwayTree::Window> startFocusedWindow(const QString& program, const QStringList& arguments);
    static std::optional<SwayTree::Window>
    waitForWindow(const std::function<bool(const SwayTree::Window&)>& test);
    QString userFileText(const QString& name) const;

    Programs m_programs;
    std::unique_ptr<FreshUser> m_user;
    // Declared after the user: the processes stop before the user's folders go.
    std::unique_ptr<Desktop> m_desktop;
    QProcess* m_tavrel = nullptr;
    QProcess* m_keyboard = nullptr;
    int m_listenWaits = 0;
};

void E2EWayland::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
             "no Wayland session: run under scripts/sway-session.sh");
    for (const char* tool : {"swaymsg", "wl-copy", "wl-paste", "foot"})
        QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    if (hasXWayland()) {
        for (const char* tool : {"xclip", "xterm"})
            QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    }
}

void E2EWayland::init() {
    m_user = std::make_unique<FreshUser>();
    QVERIFY(m_user->make());
    m_desktop = std::make_unique<Desktop>();
    m_tavrel = nullptr;
    // The keyboard comes first: clients bind the seat's keyboard when they start.
    m_keyboard = m_desktop->start(m_programs.peer, {"keyboard"}, environment());
    QVERIFY(m_keyboard);
    QVERIFY2(QTest::qWaitFor([this] { return m_keyboard->canReadLine(); }, windowTimeoutMilliseconds),
             "the peer's keyboard did not come up");
    QCOMPARE(m_keyboard->readLine(), QByteArray("ready\n"));
}

void E2EWayland::cleanup() {
    if (QTest::currentTestFailed()) {
        qInfo("sway's windows:\n%s", qPrintable(SwayTree::summary()));
        qInfo("history: %s", qPrintable(m_user->history().join(QStringLiteral(" | "))));
    }
    m_desktop.reset();
    m_user.reset();
}

QProcessEnvironment E2EWayland::environment() const {
    QProcessEnvironment environment = m_user->environment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The user's runtime folder is not the compositor's: the socket is named by its full path.
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!QDir::isAbsolutePath(display))
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                           QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(display));
    return environment;
}

std::optional<QString> E2EWayland::startTavrel(Copier copier, const PasteLog* pasteLog) {
    m_tavrel = pasteLog ? pasteLog->startTavrel(*m_desktop, m_programs.tavrel, environment())
                        : m_desktop->start(m_programs.tavrel, {}, environment());
    if (!m_tavrel)
        return std::nullopt;
    return waitUntilListening(copier);
}

std::optional<QString> E2EWayland::waitUntilListening(Copier copier) {
    ++m_listenWaits;
    for (int attempt = 1; attempt <= listenAttempts; ++attempt) {
        // Each wait copies texts of its own: one already recorded would pass for a new record.
        const QString text = QStringLiteral("Tavrel listens (%1), try %2").arg(m_listenWaits).arg(attempt);
        if (!copy(copier, text))
            return std::nullopt;
        if (QTest::qWaitFor([&] { return m_user->history().value(0) == text; }, listenAttemptMilliseconds))
            return text;
        if (m_tavrel->state() != QProcess::Running)
            break;
    }
    qWarning("Tavrel recorded none of the copies made after it started");
    return std::nullopt;
}

bool E2EWayland::copy(Copier copier, const QString& text) {
    if (copier == Copier::x)
        return m_desktop->copy(text.toUtf8()) != nullptr;
    // In the foreground, so that it is stopped by its own PID; it serves until replaced.
    return m_desktop->start(QStringLiteral("wl-copy"), {"--foreground", "--", text}, environment()) !=
           nullptr;
}

bool E2EWayland::copyAndWaitUntilRecorded(Copier copier, const QString& text) {
    return copy(copier, text) &&
           QTest::qWaitFor([&] { return m_user->history().value(0) == text; }, recordTimeoutMilliseconds);
}

bool E2EWayland::typeLine(const QString& line) {
    m_keyboard->write(line.toUtf8() + '\n');
    return QTest::qWaitFor([this] { return m_keyboard->canReadLine(); }, windowTimeoutMilliseconds) &&
           m_keyboard->readLine() == "done\n";
}

QProcess* E2EWayland::startPeerCopy(const QString& command, const QString& text) {
    QProcess* peer = m_desktop->start(m_programs.peer, {command, text}, environment());
    if (!peer)
        return nullptr;
    const bool offered = QTest::qWaitFor(
        [peer] {
            return peer->peek(peer->bytesAvailable()).contains("offered\n") ||
                   peer->state() == QProcess::NotRunning;
        },
        windowTimeoutMilliseconds);
    return offered && peer->state() == QProcess::Running ? peer : nullptr;
}

bool E2EWayland::showPopup() {
    QProcess show;
    show.setProcessEnvironment(environment());
    show.start(m_programs.tavrel, {"--show"});
    if (!QTest::qWaitFor([&] { return show.state() == QProcess::NotRunning; }, windowTimeoutMilliseconds))
        return false;
    const qint64 tavrelPid = m_tavrel->processId();
    return waitForWindow([tavrelPid](const SwayTree::Window& window) {
               return window.pid == tavrelPid && window.isVisible && window.isFocused;
           })
        .has_value();
}

std::optional<SwayTree::Window> E2EWayland::startFocusedWindow(const QString& program,
                                                               const QStringList& arguments) {
    const QProcess* process = m_desktop->start(program, arguments, environment());
    if (!process)
        return std::nullopt;
    const qint64 pid = process->processId();
    return waitForWindow(
        [pid](const SwayTree::Window& window) { return window.pid == pid && window.isFocused; });
}

std::optional<SwayTree::Window>
E2EWayland::waitForWindow(const std::function<bool(const SwayTree::Window&)>& test) {
    std::optional<SwayTree::Window> found;
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const SwayTree::Window& window : SwayTree::windows()) {
                if (test(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        windowTimeoutMilliseconds);
    return found;
}

QString E2EWayland::userFileText(const QString& name) const {
    QFile file(m_user->filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void E2EWayland::waylandCopiesAreRecordedWhileFootHasFocus() {
    const std::optional<SwayTree::Window> foot =
        startFocusedWindow(QStringLiteral("foot"), {"--log-level=error", "cat"});
    QVERIFY2(foot, "foot did not come up focused");
    QCOMPARE(foot->shell, QStringLiteral("xdg_shell"));
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);

    const QStringList texts = {QStringLiteral("first"), QStringLiteral("Grüße aus Köln"),
                               QStringLiteral("two\nlines"), QStringLiteral("日本語 🙂"),
                               QStringLiteral("  spaced  ")};
    QStringList expected{*listening};
    for (const QString& text : texts) {
        QVERIFY2(copyAndWaitUntilRecorded(Copier::wayland, text), qPrintable(text));
        expected.prepend(text);
        QCOMPARE(m_user->history(), expected);
    }
    QCOMPARE(SwayTree::focusedWindow().value_or(SwayTree::Window()).pid, foot->pid);
}

// Tavrel reads the secret copy (its text or its hint) and records nothing; the same peer's
// copy without the hint, made after it, is recorded.
void E2EWayland::secretCopyIsNotRecorded() {
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);
    QProcess* secret =
        startPeerCopy(QStringLiteral("copy-secret"), QStringLiteral("correct horse battery staple"));
    QVERIFY2(secret, "the peer could not copy the secret");
    QVERIFY2(QTest::qWaitFor([secret] { return secret->peek(secret->bytesAvailable()).contains("sent "); },
                             recordTimeoutMilliseconds),
             "Tavrel did not look at the secret copy");

    const QString after = QStringLiteral("After the secret");
    QVERIFY(startPeerCopy(QStringLiteral("copy"), after));
    QVERIFY(QTest::qWaitFor([&] { return m_user->history().value(0) == after; }, recordTimeoutMilliseconds));
    QCOMPARE(m_user->history(), QStringList({after, *listening}));
    QVERIFY2(QTest::qWaitFor([secret] { return secret->state() == QProcess::NotRunning; },
                             recordTimeoutMilliseconds),
             "the later copy did not replace the secret");
}

// foot's shell writes every byte typed into it to a file: the paste chosen in the popup arrives
// there whole and once, before a sentinel typed behind it.
void E2EWayland::pasteFromPopupArrivesOnceInFoot() {
    const QString fileName = QStringLiteral("foot.txt");
    const std::optional<SwayTree::Window> foot = startFocusedWindow(
        QStringLiteral("foot"), {"--log-level=error", "sh", "-c",
                                 "stty -icanon min 1 time 0; exec cat > \"$0\"", m_user->filePath(fileName)});
    QVERIFY2(foot, "foot did not come up focused");
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);
    const QString chosen = QStringLiteral("the chosen one");
    for (const QString& text : {QStringLiteral("oldest"), chosen, QStringLiteral("newest")})
        QVERIFY(copyAndWaitUntilRecorded(Copier::wayland, text));

    QVERIFY2(showPopup(), "tavrel --show showed no window that has the keyboard");
    // The newest row is lit; the next one down is chosen.
    QVERIFY(typeLine(QStringLiteral("type Down Return")));

    QVERIFY2(
        QTest::qWaitFor([&] { return userFileText(fileName).contains(chosen); }, pasteTimeoutMilliseconds),
        qPrintable(QStringLiteral("foot received \"%1\"; the clipboard holds \"%2\"")
                       .arg(userFileText(fileName),
                            QString::fromUtf8(Desktop::run(QStringLiteral("wl-paste"), {"--no-newline"})))));
    QVERIFY(typeLine(QStringLiteral("write ") + sentinel));
    QVERIFY(
        QTest::qWaitFor([&] { return userFileText(fileName).endsWith(sentinel); }, pasteTimeoutMilliseconds));
    QCOMPARE(userFileText(fileName), chosen + sentinel);
    QCOMPARE(QString::fromUtf8(Desktop::run(QStringLiteral("wl-paste"), {"--no-newline"})), chosen);
    QCOMPARE(SwayTree::focusedWindow().value_or(SwayTree::Window()).pid, foot->pid);
    QCOMPARE(m_user->history().value(0), chosen);
}

// A GTK editor on Wayland, on the accessibility bus, without XWayland: the paste goes in through
// the focused element, not through a keystroke.
void E2EWayland::pasteGoesIntoAWaylandEditorThroughTheAccessibilityBus() {
    if (hasXWayland())
        QSKIP("the session has XWayland (scripts/sway-session.sh --no-xwayland runs this case)");
    QVERIFY2(Desktop::hasProgram(QStringLiteral("mousepad")), "mousepad is not installed");
    Desktop::run(QStringLiteral("dbus-send"),
                 {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                  "variant:boolean:true"});
    const QString fileName = QStringLiteral("mousepad.txt");
    QFile file(m_user->filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment editorEnvironment = environment();
    editorEnvironment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    editorEnvironment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    const QProcess* editorProcess =
        m_desktop->start(QStringLiteral("mousepad"), {m_user->filePath(fileName)}, editorEnvironment);
    QVERIFY(editorProcess);
    const qint64 editorPid = editorProcess->processId();
    const std::optional<SwayTree::Window> editor = waitForWindow(
        [editorPid](const SwayTree::Window& window) { return window.pid == editorPid && window.isFocused; });
    QVERIFY2(editor, "mousepad did not come up focused");
    QCOMPARE(editor->shell, QStringLiteral("xdg_shell"));
    const PasteLog pasteLog(m_user->filePath(QStringLiteral("paste.log")));
    QVERIFY(startTavrel(Copier::wayland, &pasteLog));
    const QString text = QStringLiteral("漢字かな 😀👍🏽 end");
    QVERIFY(copyAndWaitUntilRecorded(Copier::wayland, text));

    QVERIFY2(showPopup(), "tavrel --show showed no window that has the keyboard");
    QVERIFY(typeLine(QStringLiteral("type Return")));

    QVERIFY2(QTest::qWaitFor([&] { return !pasteLog.outcomes().isEmpty(); }, pasteTimeoutMilliseconds),
             qPrintable(pasteLog.text()));
    QVERIFY2(pasteLog.tookRoad(true), qPrintable(pasteLog.text()));
    QVERIFY(QTest::qWaitFor(
        [&] { return typeLine(QStringLiteral("type ctrl+s")) && userFileText(fileName) == text; },
        pasteTimeoutMilliseconds));
    QCOMPARE(SwayTree::focusedWindow().value_or(SwayTree::Window()).pid, editorPid);
}

void E2EWayland::copiesOfXClientsAreRecorded() {
    if (!hasXWayland())
        QSKIP("the session has no XWayland");
    const std::optional<SwayTree::Window> xterm = startFocusedWindow(QStringLiteral("xterm"), {"-e", "cat"});
    QVERIFY2(xterm, "xterm did not come up focused");
    QCOMPARE(xterm->shell, QStringLiteral("xwayland"));
    const std::optional<QString> listening = startTavrel(Copier::x);
    QVERIFY(listening);
    QVERIFY(copyAndWaitUntilRecorded(Copier::x, QStringLiteral("from an X client")));
    QVERIFY(copyAndWaitUntilRecorded(Copier::x, QStringLiteral("and another")));
    QCOMPARE(m_user->history(), QStringList({"and another", "from an X client", *listening}));
}

// sway passes the X client's copy on without its secret hint: Tavrel asks the X client for it
// (no one else does) and records nothing; the X client's next copy is recorded.
void E2EWayland::secretCopyOfAnXClientIsNotRecorded() {
    if (!hasXWayland())
        QSKIP("the session has no XWayland");
    const std::optional<SwayTree::Window> xterm = startFocusedWindow(QStringLiteral("xterm"), {"-e", "cat"});
    QVERIFY2(xterm, "xterm did not come up focused");
    const std::optional<QString> listening = startTavrel(Copier::x);
    QVERIFY(listening);
    QProcess* secret = m_desktop->start(
        m_programs.xPeer,
        {"offer", "UTF8_STRING", "correct horse battery staple", "x-kde-passwordManagerHint", "secret"},
        environment());
    QVERIFY2(secret, "the X client could not copy the secret");
    QVERIFY2(QTest::qWaitFor(
                 [secret] {
                     return secret->peek(secret->bytesAvailable()).contains("gave x-kde-passwordManagerHint");
                 },
                 recordTimeoutMilliseconds),
             "Tavrel did not ask the X client for the secret hint");
    QVERIFY(copyAndWaitUntilRecorded(Copier::x, QStringLiteral("After the X secret")));
    QCOMPARE(m_user->history(), QStringList({"After the X secret", *listening}));
}

// Without XWayland Qt must use its Wayland platform: Tavrel neither aborts for want of an X
// server nor misses the compositor's clipboard.
void E2EWayland::startsAndRecordsWithoutXWayland() {
    if (hasXWayland())
        QSKIP("the session has XWayland (scripts/sway-session.sh --no-xwayland runs this case)");
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);
    QVERIFY(copyAndWaitUntilRecorded(Copier::wayland, QStringLiteral("without X")));
    QCOMPARE(m_user->history(), QStringList({"without X", *listening}));
    QCOMPARE(m_tavrel->state(), QProcess::Running);
}

// The compositor drops every clipboard client it cannot pass an offer of thousands of types to,
// the one that copied included: Tavrel connects again and records the copies after it.
void E2EWayland::recordsCopiesAfterAnOfferOfManyTypes() {
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);
    QProcess* many = m_desktop->start(m_programs.peer, {"copy-many", "one of many"}, environment());
    QVERIFY(many);
    QVERIFY2(QTest::qWaitFor(
                 [many] {
                     return many->peek(many->bytesAvailable()).contains("offered\n") ||
                            many->state() == QProcess::NotRunning;
                 },
                 windowTimeoutMilliseconds),
             "the copy of many types was not made");
    const std::optional<QString> again = waitUntilListening(Copier::wayland);
    QVERIFY2(again, "Tavrel recorded nothing after the copy of many types");
    QCOMPARE(m_user->history().value(0), *again);
}

// Qt ends a program when its X server goes; the Wayland session goes on, and so does Tavrel.
void E2EWayland::goesOnRecordingWhenXWaylandGoes() {
    if (!hasXWayland())
        QSKIP("the session has no XWayland");
    const std::optional<QString> listening = startTavrel(Copier::wayland);
    QVERIFY(listening);
    const pid_t xwayland = xwaylandProcess();
    QVERIFY2(xwayland > 0, "XWayland's process was not found");
    QCOMPARE(::kill(xwayland, SIGKILL), 0);
    const std::optional<QString> again = waitUntilListening(Copier::wayland);
    QVERIFY2(again, "Tavrel recorded nothing after XWayland went");
    QCOMPARE(m_tavrel->state(), QProcess::Running);
    QCOMPARE(m_user->history().value(0), *again);
    QVERIFY(m_user->history().contains(*listening));
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Programs programs;
    const QStringList testArguments =
        Desktop::takeOptions(QCoreApplication::arguments(), {{QStringLiteral("--tavrel"), &programs.tavrel},
                                                             {QStringLiteral("--peer"), &programs.peer},
                                                             {QStringLiteral("--x-peer"), &programs.xPeer}});
    if (programs.tavrel.isEmpty() || programs.peer.isEmpty() || programs.xPeer.isEmpty()) {
        std::fputs("usage: E2EWayland --tavrel PROGRAM --peer PROGRAM --x-peer PROGRAM [QTest options]\n",
                   stderr);
        return 2;
    }
    E2EWayland test(programs);
    return QTest::qExec(&test, testArguments);
}

#include "E2EWayland.moc"
