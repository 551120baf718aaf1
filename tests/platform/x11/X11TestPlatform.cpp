/*
 * Checks how the X11 backend comes up: which services it creates, that it declines to start
 * without an X connection, and how it sets Qt's platform choice under Wayland. Qt fixes its
 * platform when the application object is built, so the case without X runs this same program
 * again as a child with a special argument. main() looks for that argument first and then prints a
 * single word instead of running the tests. The Wayland cases only change environment variables
 * and read them back.
 */
#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace {

// Prints whether the X11 backend came up on the platform the environment chose.
int reportCreation(int argc, char** argv) {
    // Must exist before create() is called, as it is what loads the platform named in the
    // environment.
    QGuiApplication application(argc, argv);
    std::puts(X11Platform::create() ? "created" : "none");
    return 0;
}

struct Environment {
    const char* name;
    // Owns its bytes, so a saved value survives later changes to the environment.
    QByteArray value;
};

// An empty value stands for an unset variable.
void apply(const Environment& variable) {
    // qgetenv() gives an empty array for an unset variable too, so a saved value can be put back
    // through here without creating the variable.
    if (variable.value.isEmpty())
        qunsetenv(variable.name);
    else
        qputenv(variable.name, variable.value);
}

} // namespace

class X11TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createsEveryService();
    void noBackendWithoutXConnection();
    void prefersXcbUnderWayland_data();
    void prefersXcbUnderWayland();
};

void X11TestPlatform::createsEveryService() {
    // The pattern matches any warning with at least one character. It is set before create(), so
    // warnings during start-up fail the case as well.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    const std::unique_ptr<Platform> platform = X11Platform::create();
    QVERIFY(platform);
    QVERIFY(platform->pasteboard);
    QVERIFY(platform->workspace);
    QVERIFY(platform->hotKeys);
    QVERIFY(platform->accessibility);
    QVERIFY(platform->pasteKeystroke);
    QVERIFY(platform->mouseMonitor);
    QVERIFY(platform->beeper);
    // The bell request has no reply to wait for; a failure would only come back later as an error
    // event.
    platform->beeper->beep();
    // An error of the bell request, which Qt would print, arrives before the sentinel's change.
    X11TestSupport::EventSentinel sentinel;
    QVERIFY(sentinel.pass());
}

void X11TestPlatform::noBackendWithoutXConnection() {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on, so the platform is the only thing that differs for
    // the child.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--report-creation"});
    QVERIFY(child.waitForFinished());
    // Trimming removes the line end that puts() adds.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("none"));
}

// Empty columns leave a variable unset, and an empty expectation means that no platform gets
// chosen. Either Wayland variable is enough to prefer xcb, with wayland as the second choice, but
// only if DISPLAY is set and the user has not chosen already.
void X11TestPlatform::prefersXcbUnderWayland_data() {
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("chosenPlatform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("wayland session") << QByteArray("wayland") << QByteArray() << QByteArray()
                                     << QByteArray(":0") << QByteArray("xcb;wayland");
    QTest::newRow("wayland display only") << QByteArray() << QByteArray("wayland-0") << QByteArray()
                                          << QByteArray(":0") << QByteArray("xcb;wayland");
    QTest::newRow("user's choice kept") << QByteArray("wayland") << QByteArray("wayland-0")
                                        << QByteArray("wayland") << QByteArray(":0") << QByteArray("wayland");
    QTest::newRow("no X display") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
                                  << QByteArray() << QByteArray();
    QTest::newRow("X11 session") << QByteArray("x11") << QByteArray() << QByteArray() << QByteArray(":0")
                                 << QByteArray();
}

void X11TestPlatform::prefersXcbUnderWayland() {
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, chosenPlatform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, expected);
    // Read before anything is changed, since these variables belong to the whole process and later
    // cases depend on them.
    const Environment saved[] = {{"XDG_SESSION_TYPE", qgetenv("XDG_SESSION_TYPE")},
                                 {"WAYLAND_DISPLAY", qgetenv("WAYLAND_DISPLAY")},
                                 {"QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM")},
                                 {"DISPLAY", qgetenv("DISPLAY")}};
    const Environment wanted[] = {{"XDG_SESSION_TYPE", sessionType},
                                  {"WAYLAND_DISPLAY", waylandDisplay},
                                  {"QT_QPA_PLATFORM", chosenPlatform},
                                  {"DISPLAY", display}};
    for (const Environment& variable : wanted)
        apply(variable);
    X11Platform::preferXcbUnderWayland();
    // Kept aside because the next loop overwrites the variable.
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    // Restored before the comparison: QCOMPARE returns from the function on failure and would skip
    // this.
    for (const Environment& variable : saved)
        apply(variable);
    QCOMPARE(chosen, expected);
}

// Written out instead of using QTEST_MAIN, because the argument has to be handled before Qt Test
// parses the command line and would reject it.
int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--report-creation") == 0)
        return reportCreation(argc, argv);
    QGuiApplication application(argc, argv);
    X11TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11TestPlatform.moc"
