/*
 * Drives ShortcutController with a fake hot key service and a settings file in a temporary
 * directory. Creating the controller reads the stored shortcut and registers it; later steps
 * replace, suspend, resume or destroy it, and the fake shows which registrations remain. Presses
 * are simulated on a chosen registration and reach the callback, which counts them in m_calls,
 * only when the event loop turns. Tests on unusable settings also capture stderr to check the
 * single line reported.
 */
#include "app/ShortcutController.h"

#include "StderrCapture.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakePlatform.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using HotKey = FakeHotKeyService::HotKey;
using Registration = HotKeyService::Registration;
using namespace CarbonModifier;

namespace {

// What happens to the controller between its first registration and a press.
using Change = std::function<void(ShortcutController&, FakeHotKeyService&)>;

} // namespace

// Lets a table column hold a function, so each row can bring its own change.
Q_DECLARE_METATYPE(Change)

class TestShortcutController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstStartRegistersTheDefaultShortcut();
    void registeringTwiceLeavesOneRegistration();
    void unusableStoredValuesReadAsTheDefault_data();
    void unusableStoredValuesReadAsTheDefault();
    void usableStoredValuesAreToldOfByNoLine();
    void assigningWhileActiveRegistersAtOnce();
    void assigningWhileSuspendedOnlyStores();
    void suspendingTwiceChangesNothing();
    void refusedRegistrationLeavesNoneRegistered();
    void whatTheDesktopDoesWithTheShortcut_data();
    void whatTheDesktopDoesWithTheShortcut();
    void pressesAreHandedOverOnALaterTurn();
    void onlyThePressOfTheCurrentRegistrationCounts_data();
    void onlyThePressOfTheCurrentRegistrationCounts();
    void aPressStillQueuedRunsAfterTheControllerIsGone();
    void destructionRemovesRegistrationAndHandler();

private:
    std::unique_ptr<ShortcutController> makeController();
    FakeHotKeyService& hotKeys() { return m_platform->hotKeys(); }
    // Presses the key of the registration made last.
    void pressLast();

    // Differs from the default in both key and modifiers; registered, it reads as {49, 0x1800}.
    // Being static, it can be used by the lambdas of the data functions without a capture.
    static inline const KeyboardShortcut controlOptionSpace{
        49, CarbonModifier::controlKey | CarbonModifier::optionKey, QStringLiteral("Space")};

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    // Raised by the callback each time a press is handed over, and set back to zero for each row.
    int m_calls = 0;
};

// A new directory for each test and row keeps a shortcut stored by one from being read by the
// next.
void TestShortcutController::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    m_platform = std::make_unique<FakePlatform>();
    m_calls = 0;
}

// The store goes before the directory that holds its file. Controllers are local to the tests and
// so have already released the service and the store they refer to.
void TestShortcutController::cleanup() {
    m_platform.reset();
    m_defaults.reset();
    m_dir.reset();
}

// The controller refers to the fixture's service and store, so it must not outlive the test. The
// callback captures the fixture, not the controller, and stays usable after the controller is
// gone.
std::unique_ptr<ShortcutController> TestShortcutController::makeController() {
    return std::make_unique<ShortcutController>(hotKeys(), *m_defaults, [this] { ++m_calls; });
}

// lastRegistration still answers after that registration was released, which lets a test press a
// key that nobody holds any more.
void TestShortcutController::pressLast() {
    const std::optional<Registration> registration = hotKeys().lastRegistration();
    QVERIFY(registration);
    hotKeys().press(*registration);
}

// The constructor registers on its own: no further call is made before the checks.
void TestShortcutController::firstStartRegistersTheDefaultShortcut() {
    const auto controller = makeController();
    QCOMPARE(hotKeys().handlerCount(), 1);
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{9, 0x0300}}));
    QVERIFY(controller->isRegistered());
    QVERIFY(!controller->isSuspended());
    QCOMPARE(controller->shortcut(), KeyboardShortcut::defaultShortcut());
}

void TestShortcutController::registeringTwiceLeavesOneRegistration() {
    const auto controller = makeController();
    controller->registerHotKey();
    controller->registerHotKey();
    QCOMPARE(hotKeys().registrations().size(), 1);
    // The first entry comes from the constructor. Each later call releases the old registration
    // before making the new one, so the two never hold the same combination at once.
    QCOMPARE(m_platform->log().events(),
             QStringList({"registerHotKey 9 0x0300", "unregisterHotKey", "registerHotKey 9 0x0300",
                          "unregisterHotKey", "registerHotKey 9 0x0300"}));
}

// The reason column is the wording expected in the reported line: the value does not decode, has
// the wrong type, or decodes to a shortcut without a usable modifier.
void TestShortcutController::unusableStoredValuesReadAsTheDefault_data() {
    QTest::addColumn<bool>("storeAsString");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("reason");
    const QString undecodable = QStringLiteral("does not decode");
    const QString noModifier = QStringLiteral("has neither Super, Alt nor Control");
    const QByteArray valid = controlOptionSpace.encoded();
    // Deep enough that a parser recursing once per bracket, without a limit, would exhaust the
    // stack.
    constexpr qsizetype depth = 1'000'000;
    QTest::newRow("not JSON") << false << QByteArray("garbage") << undecodable;
    QTest::newRow("no key text") << false << QByteArray(R"({"keyCode":49,"carbonModifiers":256})")
                                 << undecodable;
    QTest::newRow("key code out of range")
        << false << QByteArray(R"({"keyCode":-1,"carbonModifiers":256,"keyEquivalent":"A"})") << undecodable;
    // The same JSON stored as data would be complete; here only the type of the setting is wrong.
    QTest::newRow("a string, not data")
        << true << QByteArray(R"({"keyCode":49,"carbonModifiers":256,"keyEquivalent":"A"})")
        << QStringLiteral("holds text, not a recorded shortcut");
    QTest::newRow("nested a million deep")
        << false << QByteArray(depth, '[') + QByteArray(depth, ']') << undecodable;
    // A valid beginning is not enough. The length 5 is given because a plain C string would end at
    // the NUL and lose "junk".
    QTest::newRow("NUL then junk") << false << valid + QByteArray("\0junk", 5) << undecodable;
    QTest::newRow("bare Space") << false << KeyboardShortcut{49, 0, u"Space"_qs}.encoded() << noModifier;
    QTest::newRow("bare letter") << false << KeyboardShortcut{0, 0, u"A"_qs}.encoded() << noModifier;
    // Shift does not count as a modifier here, so the shortcut is rejected like the bare letter.
    QTest::newRow("Shift and a letter")
        << false << KeyboardShortcut{0, shiftKey, u"A"_qs}.encoded() << noModifier;
    // The modifiers are far from zero, but none of the bits is one that counts; a test for "not
    // zero" would let this through.
    QTest::newRow("Shift and unknown bits")
        << false << KeyboardShortcut{0, shiftKey | 0x0400u | 0xffff0000u, u"A"_qs}.encoded() << noModifier;
}

void TestShortcutController::unusableStoredValuesReadAsTheDefault() {
    QFETCH(bool, storeAsString);
    QFETCH(QByteArray, stored);
    QFETCH(QString, reason);
    if (storeAsString)
        m_defaults->setString(QString::fromUtf8(stored), Preferences::keyboardShortcut.key);
    else
        m_defaults->setData(stored, Preferences::keyboardShortcut.key);

    // Starts before the controller exists, because the constructor already reads the setting and
    // reports it.
    StderrCapture stderrCapture;
    const auto controller = makeController();
    QCOMPARE(controller->shortcut(), KeyboardShortcut::defaultShortcut());
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{9, 0x0300}}));
    // Resuming registers once more, and the unusable value must again give the default without a
    // second line.
    controller->suspend();
    controller->resume();
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{9, 0x0300}}));
    // Nothing is written back: the bad value stays until a new shortcut is recorded.
    if (!storeAsString)
        QCOMPARE(m_defaults->dataForKey(Preferences::keyboardShortcut.key), stored);
    // One line, however often the value is read.
    const QStringList lines = stderrCapture.lines();
    QCOMPARE(lines.size(), 1);
    // The line has to name the setting, the file that holds it and the reason, so the user can
    // find the value.
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("Tavrel: the keyboardShortcut setting in ") +
                                    m_defaults->filePath() + u' ' + reason),
             qPrintable(lines.at(0)));
}

// Covers both a usable value read at the start and one assigned later; neither may write to
// stderr.
void TestShortcutController::usableStoredValuesAreToldOfByNoLine() {
    m_defaults->setData(controlOptionSpace.encoded(), Preferences::keyboardShortcut.key);
    StderrCapture stderrCapture;
    const auto controller = makeController();
    QCOMPARE(controller->shortcut(), controlOptionSpace);
    controller->setShortcut(KeyboardShortcut::defaultShortcut());
    QCOMPARE(controller->shortcut(), KeyboardShortcut::defaultShortcut());
    QCOMPARE(stderrCapture.lines(), QStringList());
}

void TestShortcutController::assigningWhileActiveRegistersAtOnce() {
    const auto controller = makeController();
    controller->setShortcut(controlOptionSpace);
    // The list holds the new combination alone, so the default registered by the constructor has
    // been released.
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{49, 0x1800}}));
    QCOMPARE(m_defaults->dataForKey(Preferences::keyboardShortcut.key), controlOptionSpace.encoded());
    QCOMPARE(controller->shortcut(), controlOptionSpace);
}

// While suspended, a new shortcut must not grab the keys, but shortcut() returns it at once and
// resume registers it instead of the old one.
void TestShortcutController::assigningWhileSuspendedOnlyStores() {
    const auto controller = makeController();
    controller->suspend();
    QVERIFY(hotKeys().registrations().isEmpty());

    controller->setShortcut(controlOptionSpace);
    QVERIFY(hotKeys().registrations().isEmpty());
    QVERIFY(!controller->isRegistered());
    QCOMPARE(controller->shortcut(), controlOptionSpace);

    controller->resume();
    QVERIFY(!controller->isSuspended());
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{49, 0x1800}}));
}

void TestShortcutController::suspendingTwiceChangesNothing() {
    const auto controller = makeController();
    controller->suspend();
    // Clears the events of the first suspend, so whatever is logged next comes from the second.
    m_platform->log().clear();
    controller->suspend();
    QVERIFY(controller->isSuspended());
    QVERIFY(m_platform->log().events().isEmpty());

    // Cancelling the recorder resumes with the stored shortcut.
    controller->resume();
    QCOMPARE(hotKeys().registrations(), QList<HotKey>({{9, 0x0300}}));
}

// A refusal is not final: the same controller can try again through registerHotKey and succeeds
// once the combination is free.
void TestShortcutController::refusedRegistrationLeavesNoneRegistered() {
    hotKeys().setRefusesRegistrations(true);
    const auto controller = makeController();
    QVERIFY(!controller->isRegistered());
    controller->registerHotKey();
    QVERIFY(!controller->isRegistered());

    // The desktop frees the combination: the next registration succeeds.
    hotKeys().setRefusesRegistrations(false);
    controller->registerHotKey();
    QVERIFY(controller->isRegistered());
    QCOMPARE(hotKeys().registrations().size(), 1);
}

// The first three columns set up the fake service, the last two are the answers expected. A
// refusal counts only where hot keys exist, and a desktop binding is needed wherever the keys do
// not reach every application, so both can be true at once.
void TestShortcutController::whatTheDesktopDoesWithTheShortcut_data() {
    QTest::addColumn<bool>("hasHotKeys");
    QTest::addColumn<bool>("reachesEveryApplication");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("needsDesktopBinding");
    QTest::newRow("an X desktop") << true << true << false << false << false;
    QTest::newRow("held by another program") << true << true << true << true << false;
    QTest::newRow("XWayland") << true << false << false << false << true;
    QTest::newRow("XWayland, held by another X program") << true << false << true << true << true;
    // Without hot keys every registration fails; that is no program holding the combination.
    QTest::newRow("no hot keys at all") << false << false << true << false << true;
}

void TestShortcutController::whatTheDesktopDoesWithTheShortcut() {
    QFETCH(bool, hasHotKeys);
    QFETCH(bool, reachesEveryApplication);
    QFETCH(bool, refuses);
    QFETCH(bool, refused);
    QFETCH(bool, needsDesktopBinding);
    // Set before the controller is made, because its constructor already registers.
    hotKeys().setHandlersUnavailable(!hasHotKeys);
    hotKeys().setReachesEveryApplication(reachesEveryApplication);
    hotKeys().setRefusesRegistrations(refuses);
    const auto controller = makeController();
    QCOMPARE(controller->isRefused(), refused);
    QCOMPARE(controller->needsDesktopBinding(), needsDesktopBinding);
}

// Two presses give two calls, not one merged call, and neither runs inside press() itself.
void TestShortcutController::pressesAreHandedOverOnALaterTurn() {
    const auto controller = makeController();
    pressLast();
    pressLast();
    QCOMPARE(m_calls, 0);
    QTRY_COMPARE(m_calls, 2);
}

void TestShortcutController::onlyThePressOfTheCurrentRegistrationCounts_data() {
    QTest::addColumn<Change>("change");
    // The press is of the controller's first registration, or else of the one made last.
    QTest::addColumn<bool>("pressFirst");
    QTest::addColumn<int>("calls");
    // The baseline: with no change the first registration is still the current one, and its press
    // counts.
    const Change nothing = [](ShortcutController&, FakeHotKeyService&) {};
    const Change replace = [](ShortcutController& controller, FakeHotKeyService&) {
        controller.setShortcut(controlOptionSpace);
    };
    const Change suspend = [](ShortcutController& controller, FakeHotKeyService&) { controller.suspend(); };
    // The shortcut stays the same but the registration is a new one, so a press has to be matched
    // by registration, not by key.
    const Change suspendAndResume = [](ShortcutController& controller, FakeHotKeyService&) {
        controller.suspend();
        controller.resume();
    };
    // Registers with the service directly, past the controller, and so becomes the last
    // registration without belonging to it.
    const Change anotherHolderRegisters = [](ShortcutController&, FakeHotKeyService& hotKeys) {
        QVERIFY(hotKeys.registerHotKey(49, 0x1800));
    };
    QTest::newRow("the current one") << nothing << true << 1;
    QTest::newRow("replaced by a new shortcut") << replace << true << 0;
    QTest::newRow("the new shortcut's") << replace << false << 1;
    QTest::newRow("released by suspending") << suspend << true << 0;
    QTest::newRow("released before resuming") << suspendAndResume << true << 0;
    QTest::newRow("made on resuming") << suspendAndResume << false << 1;
    QTest::newRow("another holder's") << anotherHolderRegisters << false << 0;
}

void TestShortcutController::onlyThePressOfTheCurrentRegistrationCounts() {
    QFETCH(Change, change);
    QFETCH(bool, pressFirst);
    QFETCH(int, calls);
    const auto controller = makeController();
    // Taken before the change, since afterwards lastRegistration may name a newer one.
    const std::optional<Registration> first = hotKeys().lastRegistration();
    QVERIFY(first);
    change(*controller, hotKeys());
    if (pressFirst)
        hotKeys().press(*first);
    else
        pressLast();
    // Queued after the press, this marks the point by which it would have been handed over.
    bool marked = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&marked] { marked = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(marked);
    // Checked only after the marker has run; earlier, a count of zero would prove nothing.
    QCOMPARE(m_calls, calls);
}

// A press accepted while the controller lived is still delivered. The queued call therefore must
// not depend on the controller, only on the callback.
void TestShortcutController::aPressStillQueuedRunsAfterTheControllerIsGone() {
    auto controller = makeController();
    pressLast();
    controller.reset();
    QTRY_COMPARE(m_calls, 1);
}

void TestShortcutController::destructionRemovesRegistrationAndHandler() {
    // Creates and destroys the controller in one statement, leaving only what it failed to remove.
    makeController().reset();
    QVERIFY(hotKeys().registrations().isEmpty());
    QCOMPARE(hotKeys().handlerCount(), 0);

    // Presses the released registration. The events are then processed so that a call still queued
    // would be counted.
    pressLast();
    QCoreApplication::processEvents();
    QCOMPARE(m_calls, 0);
}

QTEST_GUILESS_MAIN(TestShortcutController)
#include "TestShortcutController.moc"
