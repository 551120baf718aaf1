#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

using namespace X11TestSupport;

namespace {

// Keycodes as the peer prints them, tied to the server's keymap.
constexpr int keycodeV = 55;
constexpr int keycodeInsert = 118;
constexpr int keycodeShiftLeft = 50;
constexpr int keycodeSuperLeft = 133;

// The last press of the key that the peer client printed, with its modifier state.
std::optional<int> stateOfPress(const QByteArray& output, int keycode) {
    // A line such as "press 55 4" gives 4, the Control mask, for keycode 55. Other lines are
    // skipped, and no match gives an empty result, distinct from a press with state 0.
    std::optional<int> state;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields.at(0) == "press" && fields.at(1).toInt() == keycode)
            state = fields.at(2).toInt();
    }
    return state;
}

// A folder for PATH that holds a stand-in for xdotool running the shell body, none when the body
// is empty. The stand-in writes its process identifier to the file "pid" beside it.
std::unique_ptr<QTemporaryDir> helperFolder(const QByteArray& body) {
    auto folder = std::make_unique<QTemporaryDir>();
    if (body.isEmpty())
        return folder;
    QFile helper(folder->filePath("xdotool"));
    helper.open(QIODevice::WriteOnly);
    // The identifier is written before the body runs, so it is there even if the body kills the
    // shell at once. The file is closed when this function returns, before anything starts it.
    helper.write("#!/bin/sh\necho $$ > '" + folder->filePath("pid").toUtf8() + "'\n" + body + "\n");
    helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Whether the process that the stand-in in the folder ran as has ended and been reaped.
bool helperHasEnded(const QTemporaryDir& folder) {
    QFile pid(folder.filePath("pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    // A process that ended but was not reaped keeps its entry in /proc, so a missing entry proves
    // both. An identifier file that is still empty leads to /proc itself, which exists, and so
    // gives false.
    return !QDir(QStringLiteral("/proc/") + QString::fromUtf8(pid.readAll().trimmed())).exists();
}

bool isKeyDown(int keycode) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_query_keymap_reply_t* keymap =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    // The reply holds one bit per keycode: 133 is bit 5 of byte 16.
    const bool down = keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8)));
    std::free(keymap);
    xcb_disconnect(connection);
    return down;
}

} // namespace

class X11TestPasteKeystroke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlVReachesQtField();
    void chordSuitsTheWindowClass_data();
    void chordSuitsTheWindowClass();
    void heldModifiersAreReleasedAroundTheKeystroke();
    void scriptActivatesTargetAndPastes();
    void failingScriptAnswersFalseOnce_data();
    void failingScriptAnswersFalseOnce();
    void hungScriptIsKilledWhileTheLoopTurns();
    void quittingDoesNotWaitForHungScript();

private:
    // Runs the paste script with PATH set to the folder alone.
    static void runScriptFrom(PasteKeystroke& keystroke, const QTemporaryDir& folder,
                              PasteKeystroke::ScriptDone done) {
        // PATH is changed only for the length of the call, so the helper must be looked up inside
        // runPasteScript(). The old value is put back because other tests need the real tools.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", folder.path().toUtf8());
        keystroke.runPasteScript(nullptr, std::move(done));
        qputenv("PATH", path);
    }

    // The window manager names the active window a moment after it gave it the focus.
    bool waitUntilInFront(const QString& windowClass) {
        return QTest::qWaitFor([&] {
            const std::shared_ptr<RunningApplication> front = m_platform->workspace->frontmostApplication();
            return front && front->bundleIdentifier() == windowClass;
        });
    }

    std::unique_ptr<Platform> m_platform;
};

void X11TestPasteKeystroke::initTestCase() {
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->pasteKeystroke);
}

void X11TestPasteKeystroke::controlVReachesQtField() {
    QLineEdit field;
    field.show();
    field.activateWindow();
    QTRY_VERIFY(field.hasFocus());
    m_platform->pasteboard->setString(QStringLiteral("pasted by keystroke"));
    m_platform->pasteKeystroke->postPasteKeystroke();
    QTRY_COMPARE(field.text(), QStringLiteral("pasted by keystroke"));
}

void X11TestPasteKeystroke::chordSuitsTheWindowClass_data() {
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<int>("keycode");
    QTest::addColumn<int>("state");
    // The expected states are sums of X masks: Control 4, Control+Shift 5, Shift 1.
    QTest::newRow("editor") << "Gedit" << keycodeV << int(XCB_MOD_MASK_CONTROL);
    QTest::newRow("terminal") << "kitty" << keycodeV << int(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    QTest::newRow("xterm") << "XTerm" << keycodeInsert << int(XCB_MOD_MASK_SHIFT);
}

void X11TestPasteKeystroke::chordSuitsTheWindowClass() {
    QFETCH(QString, windowClass);
    QFETCH(int, keycode);
    QFETCH(int, state);
    m_platform->pasteboard->setString(QStringLiteral("for the terminal"));
    const OwnedProcess peer = startPeerClient({"window", windowClass});
    QVERIFY(waitUntilInFront(windowClass));
    m_platform->pasteKeystroke->postPasteKeystroke();
    QByteArray output;
    // Output may come in pieces, so each retry appends to what is already there. The comma passes
    // on the optional, which is true once a press is found, whatever its state.
    QTRY_VERIFY((output += peer->readAllStandardOutput(), stateOfPress(output, keycode)));
    QCOMPARE(stateOfPress(output, keycode), state);
    // Shift+Insert takes the primary selection in such a terminal, so the text must be offered
    // there as well as on the clipboard.
    if (keycode == keycodeInsert)
        QCOMPARE(run("xclip", {"-selection", "primary", "-o"}), QByteArray("for the terminal"));
}

void X11TestPasteKeystroke::heldModifiersAreReleasedAroundTheKeystroke() {
    const OwnedProcess peer = startPeerClient({"window", "Gedit"});
    QVERIFY(waitUntilInFront("Gedit"));
    run("xdotool", {"keydown", "super", "shift"});
    m_platform->pasteKeystroke->postPasteKeystroke();
    QByteArray output;
    QTRY_VERIFY((output += peer->readAllStandardOutput(), stateOfPress(output, keycodeV)));
    // With the held keys let through, the state would be 4 + 64 + 1 = 69; a bare 4 shows that they
    // were lifted for the chord.
    QCOMPARE(stateOfPress(output, keycodeV), int(XCB_MOD_MASK_CONTROL));
    QVERIFY(isKeyDown(keycodeSuperLeft));
    QVERIFY(isKeyDown(keycodeShiftLeft));
    // Held keys live in the server, so leaving them down would change the chords of later tests.
    run("xdotool", {"keyup", "super", "shift"});
    QVERIFY(!isKeyDown(keycodeSuperLeft));
}

void X11TestPasteKeystroke::scriptActivatesTargetAndPastes() {
    const OwnedProcess peer = startPeerClient({"window", "kitty"});
    QTRY_VERIFY(m_platform->workspace->frontmostApplication() &&
                m_platform->workspace->frontmostApplication()->bundleIdentifier() == "kitty");
    // Taken while the peer is in front. The field then gets the focus, so the script has to bring
    // the target back before it pastes.
    const std::shared_ptr<RunningApplication> target = m_platform->workspace->frontmostApplication();
    QLineEdit field;
    field.show();
    field.activateWindow();
    QTRY_VERIFY(field.hasFocus());
    std::optional<bool> answer;
    m_platform->pasteKeystroke->runPasteScript(target, [&answer](bool succeeded) { answer = succeeded; });
    QByteArray output;
    QTRY_VERIFY((output += peer->readAllStandardOutput(), stateOfPress(output, keycodeV)));
    // The chord has to suit the target, not the field that had the focus when the script started.
    QCOMPARE(stateOfPress(output, keycodeV), int(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    QTRY_COMPARE(answer, std::optional(true));
}

void X11TestPasteKeystroke::failingScriptAnswersFalseOnce_data() {
    QTest::addColumn<QByteArray>("body");
    // An empty body leaves the folder without a helper, so nothing can be started; the other two
    // start and end badly, by exit code and by signal.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("error") << QByteArray("exit 1");
    QTest::newRow("killed") << QByteArray("kill -KILL $$");
}

void X11TestPasteKeystroke::failingScriptAnswersFalseOnce() {
    QFETCH(QByteArray, body);
    const std::unique_ptr<QTemporaryDir> folder = helperFolder(body);
    QList<bool> answers;
    runScriptFrom(*m_platform->pasteKeystroke, *folder,
                  [&answers](bool succeeded) { answers.append(succeeded); });
    // The answer may not come from inside the call, not even when the helper cannot be started.
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers, QList<bool>({false}));
    // Without a helper there is no identifier file, and helperHasEnded() would stay false.
    if (!body.isEmpty())
        QTRY_VERIFY(helperHasEnded(*folder));
    // Gives a second answer that is already queued the chance to show up.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers, QList<bool>({false}));
}

void X11TestPasteKeystroke::hungScriptIsKilledWhileTheLoopTurns() {
    // With exec, sleep takes over the shell's process identifier, so the one in the file names the
    // process that hangs. The full path is needed because PATH holds only the folder.
    const std::unique_ptr<QTemporaryDir> folder = helperFolder("exec /bin/sleep 1000");
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QList<bool> answers;
    runScriptFrom(*m_platform->pasteKeystroke, *folder,
                  [&answers](bool succeeded) { answers.append(succeeded); });
    // The helper has three seconds; a main thread waiting for it would see a handful of ticks.
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
    QCOMPARE(answers, QList<bool>({false}));
    // Three seconds at 10 ms make about 300 ticks, so 50 leaves room for a slow machine.
    QVERIFY2(ticks >= 50, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    QTRY_VERIFY(helperHasEnded(*folder));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers, QList<bool>({false}));
}

void X11TestPasteKeystroke::quittingDoesNotWaitForHungScript() {
    const std::unique_ptr<QTemporaryDir> folder = helperFolder("exec /bin/sleep 1000");
    // A platform of its own, as this test destroys it while m_platform is shared by the others.
    std::unique_ptr<Platform> platform = X11Platform::create();
    bool answered = false;
    runScriptFrom(*platform->pasteKeystroke, *folder, [&answered](bool) { answered = true; });
    // Written in one go, so a stand-in killed from here on has told its process identifier.
    QTRY_VERIFY(QFileInfo(folder->filePath("pid")).size() > 0);
    // Started only once the helper runs, so that just the destruction is timed.
    QElapsedTimer elapsed;
    elapsed.start();
    platform.reset();
    // Waiting for the helper would take a quarter of an hour, so a generous bound is enough.
    QVERIFY(elapsed.elapsed() < 2000);
    // Killed on the way out, and reaped once it has ended.
    QTRY_VERIFY(helperHasEnded(*folder));
    QCoreApplication::sendPostedEvents();
    // Destroying the platform drops the callback: a script cut short this way gives no answer, not
    // even false.
    QVERIFY(!answered);
}

QTEST_MAIN(X11TestPasteKeystroke)
#include "X11TestPasteKeystroke.moc"
