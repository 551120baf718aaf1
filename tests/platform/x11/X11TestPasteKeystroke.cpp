#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace X11TestSupport;

namespace {

constexpr int keycodeV = 55;
constexpr int keycodeInsert = 118;
constexpr int keycodeShiftLeft = 50;
constexpr int keycodeSuperLeft = 133;

// The last press of the key that the peer client printed, with its modifier state.
std::optional<int> stateOfPress(const QByteArray& output, int keycode) {
    std::optional<int> state;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields.at(0) == "press" && fields.at(1).toInt() == keycode)
            state = fields.at(2).toInt();
    }
    return state;
}

bool isKeyDown(int keycode) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_query_keymap_reply_t* keymap =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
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
    void scriptFailsWithoutXdotool();

private:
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
    QTRY_VERIFY((output += peer->readAllStandardOutput(), stateOfPress(output, keycode)));
    QCOMPARE(stateOfPress(output, keycode), state);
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
    QCOMPARE(stateOfPress(output, keycodeV), int(XCB_MOD_MASK_CONTROL));
    QVERIFY(isKeyDown(keycodeSuperLeft));
    QVERIFY(isKeyDown(keycodeShiftLeft));
    run("xdotool", {"keyup", "super", "shift"});
    QVERIFY(!isKeyDown(keycodeSuperLeft));
}

void X11TestPasteKeystroke::scriptActivatesTargetAndPastes() {
    const OwnedProcess peer = startPeerClient({"window", "kitty"});
    QTRY_VERIFY(m_platform->workspace->frontmostApplication() &&
                m_platform->workspace->frontmostApplication()->bundleIdentifier() == "kitty");
    const std::shared_ptr<RunningApplication> target = m_platform->workspace->frontmostApplication();
    QLineEdit field;
    field.show();
    field.activateWindow();
    QTRY_VERIFY(field.hasFocus());
    QVERIFY(m_platform->pasteKeystroke->runPasteScript(target));
    QByteArray output;
    QTRY_VERIFY((output += peer->readAllStandardOutput(), stateOfPress(output, keycodeV)));
    QCOMPARE(stateOfPress(output, keycodeV), int(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

void X11TestPasteKeystroke::scriptFailsWithoutXdotool() {
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toUtf8());
    const bool ran = m_platform->pasteKeystroke->runPasteScript(nullptr);
    qputenv("PATH", path);
    QVERIFY(!ran);
}

QTEST_MAIN(X11TestPasteKeystroke)
#include "X11TestPasteKeystroke.moc"
