/*
 * Types paste chords into real windows under a running compositor and checks which chord arrives
 * and what gets pasted. One connection is opened at the start, and the workspace, pasteboard and
 * keystroke built on it are shared by the cases that follow. A chord is sent either for a given
 * target or for whatever window is in front, and the result is read back from a recording widget,
 * a line edit or a terminal's file. Focus changes arrive in their own time, so a case that opens a
 * window waits until the workspace reports it in front before it sends anything.
 */
#include "WaylandTestSupport.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandWorkspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "protocols/data-control-client.h"

#include <csignal>
#include <memory>
#include <optional>

using namespace WaylandTestSupport;

namespace {

// Links and window placement are not what these tests look at.
class NoDesktop : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() const override { return nullptr; }
    qint64 currentProcessIdentifier() const override { return 0; }
    void setActivationHandler(ActivationHandler) override {}
    void showOnAllWorkspaces(QWindow&) override {}
};

// A target that only names its application: the chord follows the name, whatever has the focus.
class NamedTarget : public RunningApplication {
public:
    explicit NamedTarget(QString applicationId)
        : m_applicationId(std::move(applicationId)) {}
    qint64 processIdentifier() const override { return 0; }
    QString bundleIdentifier() const override { return m_applicationId; }
    QString localizedName() const override { return m_applicationId; }
    // Does nothing, so the focus stays on the recorder and the chords for every named target land
    // there.
    void activate() override {}

private:
    QString m_applicationId;
};

// The keystroke the platform had before; counts what it is asked to do.
class CountingKeystroke : public PasteKeystroke {
public:
    void runPasteScript(const std::shared_ptr<RunningApplication>&, ScriptDone done) override {
        ++scripts;
        // Answers before returning, which is why the fallback case can check its flag without
        // waiting.
        done(true);
    }
    void postPasteKeystroke() override { ++posts; }

    int scripts = 0;
    int posts = 0;
};

// A window of the test's own that writes down every chord it receives.
class KeyRecorder : public QWidget {
public:
    // A plain QWidget takes no keyboard focus by default, and without focus no key event would
    // reach it.
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }

    QStringList chords;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Modifiers send key presses of their own: Control, Shift, V is three events, and only the
        // V is kept. Its key combination still carries the modifiers, so the list gets one entry,
        // "Ctrl+Shift+V".
        if (!QList<int>{Qt::Key_Control, Qt::Key_Shift}.contains(event->key()))
            chords.append(QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText));
    }
};

// Empty while nothing is in front, so a test can poll it before any window has the focus.
QString frontmostId(const Workspace& workspace) {
    const std::shared_ptr<RunningApplication> frontmost = workspace.frontmostApplication();
    return frontmost ? frontmost->bundleIdentifier() : QString();
}

} // namespace

class WaylandTestPasteKeystroke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chordFollowsTargetAndArrivesOnce_data();
    void chordFollowsTargetAndArrivesOnce();
    void terminalPastes_data();
    void terminalPastes();
    void controlVPastesIntoQtWindow();
    void scriptActivatesTargetBeforeTyping();
    void fallbackWorksWithoutVirtualKeyboard();

private:
    // No value means the script did not answer within ten seconds, as distinct from an answer of
    // false. A comparison with true fails on both.
    std::optional<bool> runScript(const std::shared_ptr<RunningApplication>& target);

    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandWorkspace> m_workspace;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    std::unique_ptr<WaylandPasteKeystroke> m_keystroke;
};

void WaylandTestPasteKeystroke::initTestCase() {
    // As Tavrel's main does: a reader that closes its pipe early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    m_connection = WaylandConnection::open(std::chrono::seconds(5));
    // When a check fails here Qt Test skips the test functions, so they can use the members
    // without looking for null.
    QVERIFY(m_connection);
    m_workspace = std::make_unique<WaylandWorkspace>(m_connection, std::make_unique<NoDesktop>());
    std::unique_ptr<WaylandVirtualKeyboard> keyboard = WaylandVirtualKeyboard::create(m_connection);
    QVERIFY(keyboard);
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        m_connection->bind(zwlr_data_control_manager_v1_interface, 2));
    QVERIFY(manager);
    m_pasteboard = std::make_unique<WaylandPasteboard>(m_connection, manager);
    // With an empty Fallback no earlier keystroke can do the typing, so what arrives came through
    // the virtual keyboard.
    m_keystroke = std::make_unique<WaylandPasteKeystroke>(
        std::move(keyboard), *m_workspace, m_pasteboard.get(), WaylandPasteKeystroke::Fallback{});
}

void WaylandTestPasteKeystroke::cleanupTestCase() {
    // Users go before what they use: the keystroke was handed the workspace and the pasteboard
    // without owning them, and those two were built on the connection.
    m_keystroke.reset();
    m_pasteboard.reset();
    m_workspace.reset();
    m_connection.reset();
}

std::optional<bool> WaylandTestPasteKeystroke::runScript(const std::shared_ptr<RunningApplication>& target) {
    std::optional<bool> result;
    m_keystroke->runPasteScript(target, [&](bool succeeded) { result = succeeded; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

void WaylandTestPasteKeystroke::chordFollowsTargetAndArrivesOnce_data() {
    QTest::addColumn<QString>("applicationId");
    QTest::addColumn<QString>("chord");
    QTest::newRow("terminal") << "foot"
                              << "Ctrl+Shift+V";
    // Differs from the row above only in case, and must give the same chord.
    QTest::newRow("terminal, other case") << "Foot"
                                          << "Ctrl+Shift+V";
    QTest::newRow("xterm") << "xterm"
                           << "Shift+Ins";
    QTest::newRow("other") << "tavrel-editor"
                           << "Ctrl+V";
}

// Key events arrive in the order they were sent: a chord sent twice shows before the sentinel.
void WaylandTestPasteKeystroke::chordFollowsTargetAndArrivesOnce() {
    QFETCH(QString, applicationId);
    QFETCH(QString, chord);
    KeyRecorder recorder;
    recorder.show();
    QTRY_COMPARE(frontmostId(*m_workspace), QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    // Qt learns of the focus separately from the workspace, so both are waited for.
    QTRY_VERIFY(recorder.hasFocus());

    // The sentinel is a chord of another kind.
    const bool sentinelIsTerminal = chord == QStringLiteral("Ctrl+V");
    // Never equal to the chord under test: "Ctrl+V" gets "Ctrl+Shift+V", while "Ctrl+Shift+V" and
    // "Shift+Ins" get "Ctrl+V". Were they equal, the wait below could end on the first chord.
    const QString sentinel = sentinelIsTerminal ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Ctrl+V");
    QCOMPARE(runScript(std::make_shared<NamedTarget>(applicationId)), true);
    QCOMPARE(runScript(std::make_shared<NamedTarget>(sentinelIsTerminal ? "foot" : "tavrel-sentinel")), true);
    QTRY_VERIFY(!recorder.chords.isEmpty() && recorder.chords.last() == sentinel);
    // A chord sent twice would give three entries, such as Ctrl+V, Ctrl+V, Ctrl+Shift+V.
    QCOMPARE(recorder.chords, QStringList({chord, sentinel}));
}

void WaylandTestPasteKeystroke::terminalPastes_data() {
    QTest::addColumn<QString>("applicationId");
    QTest::addColumn<QByteArray>("expected");
    // foot pastes the clipboard with Control+Shift+V and the primary selection with Shift+Insert,
    // and passes Control+V on to the program as 0x16; XTerm is a real xterm under XWayland. Before
    // a Shift+Insert Tavrel's text goes on the primary selection too, over what was there.
    QTest::newRow("terminal: Control+Shift+V") << "foot" << QByteArray("from Tavrel");
    QTest::newRow("xterm: Shift+Insert") << "xterm" << QByteArray("from Tavrel");
    // The window is still foot, under another id. The chord goes by the id, so foot receives
    // Control+V and hands it to the program as a byte instead of pasting.
    QTest::newRow("other: Control+V") << "tavrel-editor" << QByteArray("\x16");
    QTest::newRow("XWayland xterm: Shift+Insert") << "XTerm" << QByteArray("from Tavrel");
}

// The keystroke the window in front understands, in a real terminal.
void WaylandTestPasteKeystroke::terminalPastes() {
    QFETCH(QString, applicationId);
    QFETCH(QByteArray, expected);
    // Differs from the expected text, so a Shift+Insert that pasted a primary selection left as it
    // was would show.
    QVERIFY(copy(QStringLiteral("an older primary selection"), true));
    m_pasteboard->setString(QStringLiteral("from Tavrel"));
    const auto terminal =
        applicationId == QStringLiteral("XTerm") ? Terminal::xterm() : Terminal::foot(applicationId);
    QVERIFY(terminal->waitUntilReady());
    // No target is passed below, so the window in front decides the chord; sending sooner could
    // pick the one before it.
    QTRY_COMPARE(frontmostId(*m_workspace), applicationId);

    m_keystroke->postPasteKeystroke();
    QTRY_COMPARE(terminal->typed(), expected);
}

void WaylandTestPasteKeystroke::controlVPastesIntoQtWindow() {
    QVERIFY(copy(QStringLiteral("pasted into Qt")));
    QLineEdit editor;
    editor.show();
    QTRY_COMPARE(frontmostId(*m_workspace), QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    QTRY_VERIFY(editor.hasFocus());

    m_keystroke->postPasteKeystroke();
    QTRY_COMPARE(editor.text(), QStringLiteral("pasted into Qt"));
}

void WaylandTestPasteKeystroke::scriptActivatesTargetBeforeTyping() {
    QVERIFY(copy(QStringLiteral("for the target")));
    const auto target = Terminal::foot(QStringLiteral("foot"));
    QVERIFY(target->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("foot"));
    // Kept while the first terminal is in front, because the second one takes the focus next.
    const std::shared_ptr<RunningApplication> targetApplication = m_workspace->frontmostApplication();
    const auto other = Terminal::foot(QStringLiteral("tavrel-other"));
    QVERIFY(other->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-other"));

    QCOMPARE(runScript(targetApplication), true);
    QTRY_COMPARE(target->typed(), QByteArray("for the target"));
    // Looked at after the target has its text, since an empty file before any typing would prove
    // nothing.
    QCOMPARE(other->typed(), QByteArray());
}

// Where the compositor offers no virtual keyboard, the platform's previous keystroke does the work.
void WaylandTestPasteKeystroke::fallbackWorksWithoutVirtualKeyboard() {
    auto previous = std::make_unique<CountingKeystroke>();
    // Stays valid after the move below: only ownership changes hands, and the object lives as long
    // as the keystroke that takes it.
    CountingKeystroke& counts = *previous;
    WaylandPasteKeystroke keystroke(nullptr, *m_workspace, nullptr,
                                    {.pasteboard = nullptr, .keystroke = std::move(previous)});
    bool done = false;
    keystroke.runPasteScript(nullptr, [&](bool succeeded) { done = succeeded; });
    keystroke.postPasteKeystroke();
    QVERIFY(done);
    // Exactly one of each: zero would mean a call was dropped, two that it was passed on twice.
    QCOMPARE(counts.scripts, 1);
    QCOMPARE(counts.posts, 1);
}

// Creates the QApplication that the widgets in these cases need.
QTEST_MAIN(WaylandTestPasteKeystroke)
#include "WaylandTestPasteKeystroke.moc"
