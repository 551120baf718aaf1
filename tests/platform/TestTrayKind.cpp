/*
 * Checks how the kind of tray is decided by asking a D-Bus watcher whether a host is registered. A
 * private bus daemon serves the whole run; each row connects a fake tray and an asker to it, and
 * the answer comes back later through a callback. Without a watcher, or with one that has no host,
 * the answer must be xembed.
 */
#include "platform/TrayKind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include <optional>

namespace {

// The watcher a StatusNotifierItem tray runs, saying whether a host is registered.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered MEMBER hostRegistered)
public:
    // Read over the bus through the property above, so it is set before the object is exported.
    bool hostRegistered = false;
};

enum class Watcher { none, withHost, withoutHost };

} // namespace

class TestTrayKind : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Runs after every row and closes both connections. Their names are used again, and connecting
    // under a name still in use would return the old connection, with the previous row's service
    // name still claimed.
    void cleanup();
    void noBusGivesNoAnswer();
    void watcherDecidesTheKind_data();
    void watcherDecidesTheKind();

private:
    QProcess m_bus;
    QString m_address;
};

void TestTrayKind::initTestCase() {
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 20000);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
}

void TestTrayKind::cleanupTestCase() {
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestTrayKind::cleanup() {
    for (const QString& name : {u"tray"_qs, u"asker"_qs})
        QDBusConnection::disconnectFromBus(name);
}

void TestTrayKind::noBusGivesNoAnswer() {
    int answers = 0;
    // No connection has this name, so the object stands for a bus that is not connected.
    TrayKinds::ask(QDBusConnection(u"nothing"_qs), *this, [&answers](TrayKind) { ++answers; });
    // Gives a callback that was queued instead of called directly the chance to show up before the
    // count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(answers, 0);
}

void TestTrayKind::watcherDecidesTheKind_data() {
    QTest::addColumn<Watcher>("watcher");
    QTest::addColumn<TrayKind>("kind");
    QTest::newRow("no watcher") << Watcher::none << TrayKind::xembed;
    QTest::newRow("a watcher with a host") << Watcher::withHost << TrayKind::statusNotifier;
    QTest::newRow("a watcher without a host") << Watcher::withoutHost << TrayKind::xembed;
}

void TestTrayKind::watcherDecidesTheKind() {
    QFETCH(Watcher, watcher);
    QFETCH(TrayKind, kind);
    QDBusConnection tray = QDBusConnection::connectToBus(m_address, u"tray"_qs);
    QVERIFY(tray.isConnected());
    FakeWatcher fake;
    fake.hostRegistered = watcher == Watcher::withHost;
    if (watcher != Watcher::none) {
        // The object is exported before the service name is claimed, so an asker that sees the
        // name can read the property.
        QVERIFY(
            tray.registerObject(u"/StatusNotifierWatcher"_qs, &fake, QDBusConnection::ExportAllProperties));
        QVERIFY(tray.registerService(u"org.kde.StatusNotifierWatcher"_qs));
    }
    std::optional<TrayKind> answer;
    TrayKinds::ask(QDBusConnection::connectToBus(m_address, u"asker"_qs), *this,
                   [&answer](TrayKind given) { answer = given; });
    // Empty until the callback has run, which tells a late answer from a wrong one.
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
    QCOMPARE(*answer, kind);
}

QTEST_MAIN(TestTrayKind)
#include "TestTrayKind.moc"
