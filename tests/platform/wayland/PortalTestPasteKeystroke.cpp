/*
 * Checks how a paste is typed through the desktop's portal, and when it goes to the other
 * keystroke instead. Every test makes its keystroke with makeKeystroke and pastes through paste(),
 * which runs the event loop until the script has answered and the portal has received the keys.
 * The outcome is then read in two places: the calls the portal recorded, which show the questions
 * asked and the keys typed, and the event log, where the fallback keystroke and the target
 * application write what they were told to do.
 */
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakePasteKeystroke.h"
#include "platform/wayland/PortalPasteKeystroke.h"

#include "FakePortal.h"
#include "StderrCapture.h"

#include <QTest>

namespace {
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
} // namespace

class PortalTestPasteKeystroke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void theFirstPasteAsksOnceThenTypesTheTargetsChord_data();
    void theFirstPasteAsksOnceThenTypesTheTargetsChord();
    void aRefusalHandsThePasteToTheOtherKeystroke_data();
    void aRefusalHandsThePasteToTheOtherKeystroke();
    void withoutThePortalTheOtherKeystrokeStays();

private:
    PortalPasteKeystroke& makeKeystroke();
    // Runs the paste script and waits for its answer and for the portal to have every call.
    bool paste(const std::shared_ptr<RunningApplication>& target);
    // The keys the portal was told of, as "29+" for a press and "29-" for a release.
    QStringList typedKeys() const;

    // Shared by the fallback keystroke and the target applications, so its entries show which of
    // them acted and in what order.
    FakeEventLog m_log;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<PortalPasteKeystroke> m_keystroke;
};

void PortalTestPasteKeystroke::init() {
    m_portalBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")));
    QVERIFY(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    m_portal = std::make_unique<FakePortal>(*m_portalBus);
    m_portal->interfaces = {remoteDesktop};
    QVERIFY(m_portalBus->registerVirtualObject(FakePortal::path, m_portal.get(), QDBusConnection::SubPath));
    // The log is a member and outlives a test, so without this the events of the last one would be
    // compared again.
    m_log.clear();
}

void PortalTestPasteKeystroke::cleanup() {
    // The keystroke goes while the portal is still registered; the portal and its copy of the
    // connection go before the connection's name is given up.
    m_keystroke.reset();
    m_portalBus->unregisterObject(FakePortal::path);
    m_portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_portal.reset();
    m_portalBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

// QVERIFY leaves its function with a bare return, which a function returning a reference cannot
// have, so it stands in a lambda called on the spot. A failure is recorded there, and the
// keystroke is returned all the same.
PortalPasteKeystroke& PortalTestPasteKeystroke::makeKeystroke() {
    m_keystroke = std::make_unique<PortalPasteKeystroke>(std::make_unique<FakePasteKeystroke>(m_log),
                                                         QDBusConnection::sessionBus());
    // Its question for the portal's version is answered before the first paste.
    [&] { QVERIFY(FakePortal::syncWith(QDBusConnection::sessionBus())); }();
    return *m_keystroke;
}

// False when the script does not answer within 5 seconds, when it reports failure or when the
// portal does not answer the sync.
bool PortalTestPasteKeystroke::paste(const std::shared_ptr<RunningApplication>& target) {
    std::optional<bool> result;
    m_keystroke->runPasteScript(target, [&](bool succeeded) { result = succeeded; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
        return false;
    // The keys typed have reached the portal.
    return FakePortal::syncWith(QDBusConnection::sessionBus()) && *result;
}

// Reads the key code from argument 2 and the state from argument 3, where anything but 0 is a
// press: 47 with state 1 becomes "47+", with state 0 "47-". The order is that of arrival.
QStringList PortalTestPasteKeystroke::typedKeys() const {
    QStringList keys;
    for (const QDBusMessage& call : m_portal->calls)
        if (call.member() == u"NotifyKeyboardKeycode")
            keys << QString::number(call.arguments().at(2).toInt()) +
                        (call.arguments().at(3).toUInt() ? u'+' : u'-');
    return keys;
}

void PortalTestPasteKeystroke::theFirstPasteAsksOnceThenTypesTheTargetsChord_data() {
    QTest::addColumn<QString>("application");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("an editor") << QStringLiteral("org.gnome.TextEditor")
                               << QStringList{"29+", "47+", "47-", "29-"};
    // The terminal's chord holds one more key, 42, inside 29 and around 47. Keys are released in
    // the reverse order of pressing.
    QTest::newRow("a terminal") << QStringLiteral("org.gnome.Console")
                                << QStringList{"29+", "42+", "47+", "47-", "42-", "29-"};
}

void PortalTestPasteKeystroke::theFirstPasteAsksOnceThenTypesTheTargetsChord() {
    QFETCH(QString, application);
    QFETCH(QStringList, keys);
    makeKeystroke();
    const auto target = std::make_shared<FakeApplication>(m_log, 42, application, application);
    QVERIFY(paste(target));
    // Four calls of setup and then one for each press or release: 8 in all for the editor, 10 for
    // the terminal.
    QCOMPARE(m_portal->members(), QStringList({"Get", "CreateSession", "SelectDevices", "Start"}) +
                                      QStringList(keys.size(), "NotifyKeyboardKeycode"));
    QCOMPARE(typedKeys(), keys);
    // The target is activated and nothing else is logged; the other keystroke would have left a
    // runPasteScript entry.
    QCOMPARE(m_log.events(), QStringList({"activate " + application}));
    // Call 2 is SelectDevices, whose options follow the session. Type 1 is the keyboard, so the
    // desktop is asked for no other device.
    const QDBusMessage select = m_portal->calls.at(2);
    QCOMPARE(qdbus_cast<QVariantMap>(select.arguments().at(1)).value(QStringLiteral("types")).toUInt(), 1u);

    // The desktop asks no more for this run.
    QVERIFY(paste(target));
    // Start still counts 1 after two pastes, while the keys have arrived twice: the session of the
    // first paste is used again.
    QCOMPARE(m_portal->members().count(u"Start"_qs), 1);
    QCOMPARE(typedKeys(), keys + keys);
}

void PortalTestPasteKeystroke::aRefusalHandsThePasteToTheOtherKeystroke_data() {
    QTest::addColumn<QString>("refusingMethod");
    QTest::addColumn<uint>("response");
    QTest::addColumn<QVariantMap>("startResults");
    QTest::addColumn<QString>("line");
    QTest::newRow("the user says no")
        << QStringLiteral("Start") << 1u << QVariantMap{} << QStringLiteral("was not allowed to type");
    // No method refuses here, so Start is granted, but with device 2 in place of the 1 that was
    // asked for. A granted answer alone must not be enough to type.
    QTest::newRow("a pointer but no keyboard")
        << QString() << 0u << QVariantMap{{QStringLiteral("devices"), 2u}}
        << QStringLiteral("refused to type");
    // Refused at the first request, before the user could be asked anything.
    QTest::newRow("no session") << QStringLiteral("CreateSession") << 2u << QVariantMap{}
                                << QStringLiteral("did not open a session");
}

void PortalTestPasteKeystroke::aRefusalHandsThePasteToTheOtherKeystroke() {
    QFETCH(QString, refusingMethod);
    QFETCH(uint, response);
    QFETCH(QVariantMap, startResults);
    QFETCH(QString, line);
    // An empty name leaves the default answer of 0 for all methods; the refusal then lies in
    // startResults.
    if (!refusingMethod.isEmpty())
        m_portal->responses[refusingMethod] = response;
    m_portal->startResults = startResults;
    StderrCapture stderrCapture;
    makeKeystroke();
    const auto target =
        std::make_shared<FakeApplication>(m_log, 42, QStringLiteral("gedit"), QStringLiteral("gedit"));
    QVERIFY(paste(target));
    // The paste still succeeds, because the fallback ran the whole script. There is no "activate"
    // entry, so the portal's way had not touched the target before it gave up.
    QCOMPARE(m_log.events(), QStringList({"runPasteScript gedit"}));
    QVERIFY(typedKeys().isEmpty());
    // Said once, and the next paste goes the other way at once.
    QVERIFY(paste(target));
    QCOMPARE(m_log.events(), QStringList({"runPasteScript gedit", "runPasteScript gedit"}));
    const QStringList lines = stderrCapture.lines();
    // Two pastes, one line: the refusal is remembered and not reported again.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().contains(line), qPrintable(lines.constFirst()));
}

void PortalTestPasteKeystroke::withoutThePortalTheOtherKeystrokeStays() {
    // The version is asked when the keystroke is made, so the interface has to be gone before
    // that.
    m_portal->interfaces.clear();
    PortalPasteKeystroke& keystroke = makeKeystroke();
    const auto target =
        std::make_shared<FakeApplication>(m_log, 42, QStringLiteral("gedit"), QStringLiteral("gedit"));
    QVERIFY(paste(target));
    keystroke.postPasteKeystroke();
    QCOMPARE(m_log.events(), QStringList({"runPasteScript gedit", "postPasteKeystroke"}));
    // The one question for the version; neither way of pasting tried to open a session afterwards.
    QCOMPARE(m_portal->members(), QStringList({"Get"}));
}

QTEST_GUILESS_MAIN(PortalTestPasteKeystroke)
#include "PortalTestPasteKeystroke.moc"
