/*
 * Sends a desktop notification over a private D-Bus session bus and checks what arrives at a fake
 * server. The setup starts the bus daemon and puts its address into the environment, the test
 * registers the fake server there and sends, and the cleanup stops the daemon. The order matters:
 * the address must be set before the session bus is first used.
 */
#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

// The desktop's notification server, as far as a notification needs it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<QStringList> received;

public Q_SLOTS:
    // D-Bus finds the slot by its name and argument types, so these must stay as the notification
    // interface defines them. Only the three texts that the test compares are kept.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replacesId)
        Q_UNUSED(icon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(timeout)
        received.append({appName, summary, body});
        // The returned number is the notification's id, and the interface does not allow 0.
        return 1;
    }
};

class TestDesktopNotification : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reachesARunningServer();

private:
    QProcess m_bus;
};

// A private session bus, set before anything in this process connects to one.
void TestDesktopNotification::initTestCase() {
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_bus.waitForStarted(10'000))
        QSKIP("dbus-daemon is not installed");
    // Waits for a whole line, so the address is not read half-written.
    QVERIFY(QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 30'000));
    // The line ends in a newline, which is not part of the address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
}

void TestDesktopNotification::cleanupTestCase() {
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestDesktopNotification::reachesARunningServer() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // A connection with its own name, which the test can close by that name at the end.
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    FakeNotificationServer server;
    QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots));
    // Claimed after the object is exported, so whoever finds the name also finds the object.
    QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotification::send(QStringLiteral("No tray"), QStringLiteral("Use tavrel --show"));

    // Keeps the event loop running while it waits; the slot is called from that loop.
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30'000);
    QCOMPARE(server.received.first(), (QStringList{QStringLiteral("Tavrel"), QStringLiteral("No tray"),
                                                   QStringLiteral("Use tavrel --show")}));
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

QTEST_GUILESS_MAIN(TestDesktopNotification)
#include "TestDesktopNotification.moc"
