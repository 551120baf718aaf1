/*
 * Drives the hot key service against a portal on the same session bus, with a second set of hot
 * keys behind it as the fallback. The service talks over the default session connection and the
 * portal over a connection named "portal", so calls, answers and signals really cross the bus and
 * arrive only while the event loop runs. Each test sets the portal's answers first, then calls
 * makeService and registers keys, and finally checks three places: the calls the portal recorded,
 * the registrations the fallback holds and the presses the handler received.
 */
#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/wayland/PortalHotKeyService.h"

#include "FakePortal.h"
#include "StderrCapture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString portalPath = FakePortal::path;
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr quint32 shiftSuper = 0x0300;
constexpr quint32 controlAlt = 0x1800;
constexpr quint32 keyV = 9;
constexpr quint32 keyK = 40;

// A shortcut as the portal reports it bound.
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the structure (sa{sv}), a string and then a dictionary; a list of these becomes
// a(sa{sv}), the signature that the binding test also expects of the service's own request.
QDBusArgument& operator<<(QDBusArgument& argument, const BoundShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order the operator above writes them. QtDBus needs both operators to
// register the type.
const QDBusArgument& operator>>(const QDBusArgument& argument, BoundShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Lets the type travel in a QVariant, as the results of BindShortcuts do. The macro has to stand
// outside the namespace.
Q_DECLARE_METATYPE(BoundShortcut)

class PortalTestHotKeyService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void triggersNameKeysAsThePortalDoes_data();
    void triggersNameKeysAsThePortalDoes();
    void theBoundShortcutReachesEveryApplication();
    void pressesCountOnlyFromThePortalsOwnSession();
    void eachPortalPressNamesItsRegistration();
    void withoutThePortalTheOtherHotKeysStay();
    void aRefusedBindingGivesTheKeyBackToTheOtherHotKeys();
    void theReportNamesTheKeyThePortalBound_data();
    void theReportNamesTheKeyThePortalBound();

private:
    PortalHotKeyService& makeService();
    void registerShortcut();
    void activate(const QString& session, const QString& shortcut);

    FakeEventLog m_log;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakePortal> m_portal;
    // Not owned: it points into m_service and is valid until that is reset or made anew.
    FakeHotKeyService* m_fallback = nullptr;
    std::unique_ptr<PortalHotKeyService> m_service;
    // What the latest registerShortcut returned; a test that registers twice finds the newer
    // registration here.
    std::optional<HotKeyService::Registration> m_registration;
    QList<HotKeyService::Registration> m_presses;
};

void PortalTestHotKeyService::init() {
    m_portalBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")));
    QVERIFY(m_portalBus->isConnected());
    QVERIFY(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    m_portal = std::make_unique<FakePortal>(*m_portalBus);
    m_portal->interfaces = {shortcutsInterface};
    // SubPath brings calls on objects below the portal's path here too, such as Close on a session
    // object.
    QVERIFY(m_portalBus->registerVirtualObject(portalPath, m_portal.get(), QDBusConnection::SubPath));
    m_presses.clear();
}

void PortalTestHotKeyService::cleanup() {
    // The service goes while the portal can still take its calls. The portal goes before the
    // connection is dropped, because it holds a copy of it, and a connection stays open as long as
    // copies exist; the next init could then get the old one back under the same name.
    m_service.reset();
    m_portalBus->unregisterObject(portalPath);
    m_portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_portal.reset();
    m_portalBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

PortalHotKeyService& PortalTestHotKeyService::makeService() {
    auto fallback = std::make_unique<FakeHotKeyService>(m_log);
    // With this, reachesEveryApplication() can turn true only through the portal, which is what
    // the tests wait for.
    fallback->setReachesEveryApplication(false);
    // Taken before the move, since the unique_ptr is empty afterwards.
    m_fallback = fallback.get();
    m_service = std::make_unique<PortalHotKeyService>(std::move(fallback), QDBusConnection::sessionBus());
    m_service->installHandler(
        [this](HotKeyService::Registration registration) { m_presses.append(registration); });
    return *m_service;
}

void PortalTestHotKeyService::registerShortcut() {
    m_registration = m_service->registerHotKey(keyV, shiftSuper);
}

// Sends the press from the connection that owns the portal's bus name, so that the sender is right
// and a test varies the session or the shortcut alone.
void PortalTestHotKeyService::activate(const QString& session, const QString& shortcut) {
    m_portal->emitSignal(
        portalPath, shortcutsInterface, QStringLiteral("Activated"),
        {QVariant::fromValue(QDBusObjectPath(session)), shortcut, quint64(1), QVariantMap()});
}

void PortalTestHotKeyService::triggersNameKeysAsThePortalDoes_data() {
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("trigger");
    // The rows show how the modifier bits add up: 0x0100 is LOGO and 0x1000 is CTRL, so 0x0300
    // leaves 0x0200 for SHIFT and 0x1800 leaves 0x0800 for ALT.
    QTest::newRow("Shift-Super-V") << keyV << shiftSuper << QStringLiteral("SHIFT+LOGO+v");
    QTest::newRow("Control-Alt-K") << quint32(40) << quint32(0x1800) << QStringLiteral("CTRL+ALT+k");
    QTest::newRow("Super-Space") << quint32(49) << quint32(0x0100) << QStringLiteral("LOGO+space");
    QTest::newRow("Control-F5") << quint32(96) << quint32(0x1000) << QStringLiteral("CTRL+F5");
    // An empty trigger stands for a key that has no name, even though the modifier has one.
    QTest::newRow("a key no keyboard has") << quint32(0x7f) << quint32(0x0100) << QString();
}

void PortalTestHotKeyService::triggersNameKeysAsThePortalDoes() {
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, trigger);
    QCOMPARE(PortalHotKeyService::trigger(keyCode, modifiers), trigger);
}

// Until the portal has bound the shortcut the X grab holds it; then the grab goes, so that no
// press counts twice.
void PortalTestHotKeyService::theBoundShortcutReachesEveryApplication() {
    PortalHotKeyService& service = makeService();
    registerShortcut();
    QVERIFY(m_registration);
    // Checked before the event loop runs again, while the portal's answer is still to come.
    QCOMPARE(m_fallback->registrations().size(), 1);
    QVERIFY(!service.reachesEveryApplication());

    QTRY_VERIFY(service.reachesEveryApplication());
    QCOMPARE(m_fallback->registrations().size(), 0);
    // The exact list also shows that one registration costs one session and one binding.
    QCOMPARE(m_portal->members(), QStringList({"Get", "CreateSession", "BindShortcuts"}));
    const QDBusMessage bind = m_portal->calls.constLast();
    // The portal built the session's path from the token in CreateSession, so the service must
    // have taken it from the Response and passed it on.
    QCOMPARE(qdbus_cast<QDBusObjectPath>(bind.arguments().at(0)).path(), m_portal->session);
    const QDBusArgument shortcuts = bind.arguments().at(1).value<QDBusArgument>();
    QCOMPARE(shortcuts.currentSignature(), QStringLiteral("a(sa{sv})"));

    // A new shortcut is bound in a new session.
    service.unregisterHotKey(*m_registration);
    registerShortcut();
    QTRY_COMPARE(m_portal->members().count(u"BindShortcuts"_qs), 2);
    QVERIFY(m_portal->members().contains(u"Close"_qs));
}

void PortalTestHotKeyService::pressesCountOnlyFromThePortalsOwnSession() {
    PortalHotKeyService& service = makeService();
    registerShortcut();
    QTRY_VERIFY(service.reachesEveryApplication());
    // The service names a shortcut to the portal by its registration number in decimal:
    // registration 7 would be "7".
    const QString shortcut = QString::number(*m_registration);

    activate(QStringLiteral("/org/freedesktop/portal/desktop/session/other/1"), shortcut);
    activate(m_portal->session, QStringLiteral("unknown"));
    // The same signal sent by another program is no press.
    QDBusMessage forged =
        QDBusMessage::createSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"));
    forged << QVariant::fromValue(QDBusObjectPath(m_portal->session)) << shortcut << quint64(1)
           << QVariantMap();
    // The default session connection has another unique name than the portal's, and that is the
    // sole difference from a real press.
    QDBusConnection::sessionBus().send(forged);
    activate(m_portal->session, shortcut);

    // The real press comes last and from the same sender as the first two signals. The bus keeps
    // that order, so once it has arrived those two have been handled, and a size of 1 shows they
    // were not counted.
    QTRY_COMPARE(m_presses.size(), 1);
    QCOMPARE(m_presses.constFirst(), *m_registration);
}

void PortalTestHotKeyService::eachPortalPressNamesItsRegistration() {
    PortalHotKeyService& service = makeService();
    registerShortcut();
    const std::optional<HotKeyService::Registration> other = service.registerHotKey(keyK, controlAlt);
    QVERIFY(other);
    QVERIFY(*other != *m_registration);
    QTRY_VERIFY(service.reachesEveryApplication());

    // Pressed in the reverse order of registration, so the result can match only if the id in the
    // signal decides.
    activate(m_portal->session, QString::number(*other));
    activate(m_portal->session, QString::number(*m_registration));
    QTRY_COMPARE(m_presses.size(), 2);
    QCOMPARE(m_presses, QList({*other, *m_registration}));
}

void PortalTestHotKeyService::withoutThePortalTheOtherHotKeysStay() {
    // Set before the service is made: the portal now answers the question for the version with
    // UnknownInterface.
    m_portal->interfaces.clear();
    PortalHotKeyService& service = makeService();
    // A key of the other hot keys' own numbers their registrations apart from the ones made here.
    const std::optional<HotKeyService::Registration> foreign = m_fallback->registerHotKey(keyK, controlAlt);
    QVERIFY(foreign);
    registerShortcut();
    QTRY_COMPARE(m_portal->members(), QStringList({"Get"}));
    // A later registration goes to the other hot keys alone, as does a press, which names the
    // registration made here.
    const std::optional<HotKeyService::Registration> released = m_fallback->lastRegistration();
    service.unregisterHotKey(*m_registration);
    registerShortcut();
    // The foreign key and the new registration; the released one has left the list.
    QCOMPARE(m_fallback->registrations().size(), 2);
    QVERIFY(!service.reachesEveryApplication());
    // The fallback reports its own number, while the handler must get the number that
    // registerHotKey of the service returned. The foreign key shifted the fallback's numbering, so
    // passing the number through unchanged would show.
    m_fallback->press(*m_fallback->lastRegistration());
    QCOMPARE(m_presses, QList{*m_registration});
    // Presses the other hot keys cannot tie to a live registration made here reach no handler.
    m_fallback->press(*released);
    m_fallback->press(*foreign);
    QCOMPARE(m_presses.size(), 1);
    QCOMPARE(m_portal->members(), QStringList({"Get"}));
}

void PortalTestHotKeyService::aRefusedBindingGivesTheKeyBackToTheOtherHotKeys() {
    // Any response but 0 is a refusal. CreateSession has no entry and is still granted, so the
    // refusal comes with a session already open.
    m_portal->responses[QStringLiteral("BindShortcuts")] = 1;
    // Made before the service, so that no line it writes is missed.
    StderrCapture stderrCapture;
    PortalHotKeyService& service = makeService();
    registerShortcut();
    // Waits for the message because the fallback holds one registration before the answer as well
    // as after it; the count alone could not tell that the refusal had arrived.
    QTRY_VERIFY(stderrCapture.textSoFar().contains(u"did not bind"_qs));
    QCOMPARE(m_fallback->registrations().size(), 1);
    // The session opened for the refused binding is closed again.
    QTRY_COMPARE(m_portal->members(), QStringList({"Get", "CreateSession", "BindShortcuts", "Close"}));
    QVERIFY(!service.reachesEveryApplication());
    const QStringList lines = stderrCapture.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines.constFirst().startsWith(u"Tavrel: the desktop's shortcut portal did not bind the shortcut"_qs),
        qPrintable(lines.constFirst()));
}

void PortalTestHotKeyService::theReportNamesTheKeyThePortalBound_data() {
    QTest::addColumn<QVariantMap>("results");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("described")
        << QVariantMap{{QStringLiteral("shortcuts"),
                        QVariant::fromValue(QList<BoundShortcut>{
                            {QStringLiteral("1"),
                             {{QStringLiteral("trigger_description"), QStringLiteral("Shift+Meta+V")}}}})}}
        << QStringLiteral("Shift+Meta+V");
    // The binding succeeds here too, but with nothing to name the key, so the report has the
    // portal's binding and an empty trigger.
    QTest::newRow("not described") << QVariantMap() << QString();
}

// Until the portal has bound the key, the report is the other hot keys'.
void PortalTestHotKeyService::theReportNamesTheKeyThePortalBound() {
    QFETCH(QVariantMap, results);
    QFETCH(QString, trigger);
    // The struct and its list both have to be registered before the portal sends them, or QtDBus
    // cannot write them into the Response.
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
    m_portal->bindResults = results;
    PortalHotKeyService& service = makeService();
    registerShortcut();
    DesktopReport before;
    service.describe(before);
    QCOMPARE(before.shortcut, DesktopReport::ShortcutBinding::desktopMustBind);

    QTRY_VERIFY(service.reachesEveryApplication());
    DesktopReport bound;
    service.describe(bound);
    QCOMPARE(bound.shortcut, DesktopReport::ShortcutBinding::portal);
    QCOMPARE(bound.portalTrigger, trigger);
}

QTEST_GUILESS_MAIN(PortalTestHotKeyService)
#include "PortalTestHotKeyService.moc"
