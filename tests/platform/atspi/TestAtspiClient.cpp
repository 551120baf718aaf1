/*
 * Runs AtspiClient against private D-Bus daemons on which fake applications, a fake registry and a
 * fake bus launcher are connected. A case sets up the launcher, then the applications, then the
 * registry, which lists only the applications that exist when it is made, and searches last. One
 * daemon lasts for the whole run, while the client, the applications and the launcher are members
 * that cleanup drops after each case. Answers come through callbacks, so the cases turn the event
 * loop until they arrive or a time limit passes.
 */
#include "AnswerOf.h"
#include "FakeAccessibleApplication.h"
#include "platform/atspi/AtspiClient.h"

#include <QDBusMetaType>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

// AT-SPI's state bits the search looks at.
constexpr quint64 active = 1ull << 1;
constexpr quint64 editable = 1ull << 7;
constexpr quint64 focused = 1ull << 12;
constexpr quint64 showing = 1ull << 25;

// The hidden ghost and the visible field both carry these, so the interfaces alone do not tell
// them apart.
const QStringList textInterfaces{QStringLiteral("org.a11y.atspi.Accessible"),
                                 QStringLiteral("org.a11y.atspi.Text"),
                                 QStringLiteral("org.a11y.atspi.EditableText")};

// The launcher of the accessibility bus on the session bus, telling the bus's address.
class FakeBusLauncher : public QDBusVirtualObject {
public:
    // Tells the address of the accessibility bus, unless it never answers.
    FakeBusLauncher(const QString& sessionAddress, const QString& connectionName, bool answers,
                    const QString& accessibilityAddress)
        : m_bus(QDBusConnection::connectToBus(sessionAddress, connectionName))
        , m_address(accessibilityAddress)
        , m_answers(answers) {
        // The object is registered before the name, so a client that sees the name on the bus
        // finds the object behind it.
        m_bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this);
        m_bus.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~FakeBusLauncher() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    QString introspect(const QString&) const override { return {}; }
    // Runs on Qt's D-Bus thread, which is why switchedOn is atomic. Any call other than Set is
    // answered with the address, whatever its member.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // A property write carries the interface, the property's name and the value wrapped in a
        // variant, so the value is argument 2. It is recorded even by a launcher that never
        // answers.
        if (message.member() == u"Set") {
            switchedOn = message.arguments().value(2).value<QDBusVariant>().variant().toBool();
            return true;
        }
        if (m_answers)
            connection.send(message.createReply(m_address));
        return true;
    }

    // Set once a client asks for the bus to be on.
    std::atomic<bool> switchedOn = false;

private:
    QDBusConnection m_bus;
    const QString m_address;
    const bool m_answers;
};

// Chooses what findsTheFocusedElement sets up: whether there is a launcher and whether it answers,
// which applications exist and how they behave, and which process identifier is searched for.
enum class Desktop {
    noAccessibilityBus,
    silentBus,
    applicationOfThePid,
    noApplicationOfThePid,
    activeFrameWithoutPid,
    silentApplication,
    applicationLeavingDuringSearch,
};

// What a search answered: no value when it gave no answer in time.
struct Search {
    std::optional<FocusedElement> answer;
    bool answeredAtOnce = false;
};

} // namespace

class TestAtspiClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void findsTheFocusedElement_data();
    void findsTheFocusedElement();
    void editsInTheToolkitsUnits_data();
    void editsInTheToolkitsUnits();
    void connectsAgainAfterTheBusRestarts();
    void switchesTheBusOnThroughItsLauncher();

private:
    // Qt hands back the existing connection when a name is used twice, so each call gives a new
    // name; otherwise the fakes and the client would share one connection and one unique bus name.
    QString connectionName() { return QStringLiteral("test-%1").arg(++m_connections); }
    // An application with a window, a hidden panel holding a focused field, and a focused field.
    FakeAccessibleApplication& addApplication(const QString& text, bool isActive);
    // The registry, listing the applications added so far.
    void addRegistry();
    // Makes the client on first use and keeps it, so a second search within a case goes through
    // the same client.
    Search search(qint64 processIdentifier);

    // Starts a private bus; its address, or empty when it does not start.
    static QString startBus(QProcess& bus);

    QProcess m_bus;
    QString m_address;
    // Where the applications are: the session bus stands for the accessibility bus unless a case
    // starts one.
    QString m_accessibilityAddress;
    // Counts up through the whole run and is not reset by cleanup, so names do not recur between
    // cases.
    int m_connections = 0;
    std::unique_ptr<FakeBusLauncher> m_launcher;
    std::vector<std::unique_ptr<FakeAccessibleApplication>> m_applications;
    // Declared last, so it is destroyed before the applications and the launcher it talks to;
    // cleanup keeps the same order.
    std::unique_ptr<AtspiClient> m_client;
};

void TestAtspiClient::initTestCase() {
    // Qt can only marshal a custom type inside a QVariant once it is registered, and the
    // GetChildren reply carries a list of these.
    qDBusRegisterMetaType<AtspiObject>();
    qDBusRegisterMetaType<QList<AtspiObject>>();
    m_address = startBus(m_bus);
    QVERIFY(!m_address.isEmpty());
    m_accessibilityAddress = m_address;
}

QString TestAtspiClient::startBus(QProcess& bus) {
    // Without forking, the daemon stays the child that QProcess can kill, and descriptor 1 puts
    // its address on the standard output read below.
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // Waits for a whole line, since a partial read could cut the address short.
    if (!bus.waitForStarted() || !QTest::qWaitFor([&bus] { return bus.canReadLine(); }, 20000))
        return {};
    // The line ends in a newline, which is not part of the address.
    return QString::fromUtf8(bus.readLine()).trimmed();
}

void TestAtspiClient::cleanupTestCase() {
    m_bus.kill();
    // Reaps the daemon here, so that the QProcess is not destroyed while its child still runs.
    m_bus.waitForFinished();
}

void TestAtspiClient::cleanup() {
    // A case that started a bus of its own leaves that bus's address here, and the next case must
    // not build its applications on it.
    m_accessibilityAddress = m_address;
    m_client.reset();
    m_applications.clear();
    m_launcher.reset();
}

// The nodes are filled after construction because their references need the connection's unique
// name. The panel with the ghost comes before the box with the field, and neither the panel nor
// the ghost is showing: a search that ignored visibility could settle on the ghost, whose text
// calls are refused.
FakeAccessibleApplication& TestAtspiClient::addApplication(const QString& text, bool isActive) {
    auto& application = *m_applications.emplace_back(
        std::make_unique<FakeAccessibleApplication>(m_accessibilityAddress, connectionName()));
    application.text = text;
    application.nodes = {
        {"root", {.children = {application.object("frame")}}},
        {"frame",
         {.children = {application.object("panel"), application.object("box")},
          .states = showing | (isActive ? active : 0)}},
        {"panel", {.children = {application.object("ghost")}}},
        {"ghost", {.states = focused | editable, .interfaces = textInterfaces}},
        {"box", {.children = {application.object("field")}, .states = showing}},
        {"field", {.states = showing | focused | editable, .interfaces = textInterfaces}},
    };
    return application;
}

// Must come after the last addApplication, because the roots are copied here and later
// applications would not be listed. They are collected before the registry joins m_applications,
// so it does not list itself.
void TestAtspiClient::addRegistry() {
    QList<AtspiObject> roots;
    for (const auto& application : m_applications)
        roots.append(application->object("root"));
    auto& registry = *m_applications.emplace_back(
        std::make_unique<FakeAccessibleApplication>(m_accessibilityAddress, connectionName()));
    registry.nodes = {{"root", {.children = roots}}};
    QVERIFY(registry.bus().registerService(QStringLiteral("org.a11y.atspi.Registry")));
}

Search TestAtspiClient::search(qint64 processIdentifier) {
    // The client is given the session bus only; the accessibility bus's address has to come from
    // the launcher.
    if (!m_client)
        m_client = std::make_unique<AtspiClient>(QDBusConnection::connectToBus(m_address, connectionName()));
    Search search;
    m_client->findFocusedElement(processIdentifier,
                                 [&search](FocusedElement answer) { search.answer = std::move(answer); });
    // Taken before the event loop turns again, so it is true only if the callback ran inside
    // findFocusedElement.
    search.answeredAtOnce = search.answer.has_value();
    // The result of the wait is dropped because an empty answer already tells that the time ran
    // out.
    static_cast<void>(QTest::qWaitFor([&search] { return search.answer.has_value(); }, 10000));
    return search;
}

void TestAtspiClient::findsTheFocusedElement_data() {
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<FocusedElement::Outcome>("outcome");
    QTest::addColumn<QString>("value");
    using enum FocusedElement::Outcome;
    QTest::newRow("no accessibility bus") << Desktop::noAccessibilityBus << None << QString();
    // Silence and absence are different outcomes: a launcher or application that does not reply
    // gives Unanswered, while a missing bus or an unmatched pid gives None.
    QTest::newRow("the bus's launcher never answers") << Desktop::silentBus << Unanswered << QString();
    QTest::newRow("the application of the pid") << Desktop::applicationOfThePid << Found << "front";
    QTest::newRow("no application of the pid") << Desktop::noApplicationOfThePid << None << QString();
    QTest::newRow("the active window without a pid") << Desktop::activeFrameWithoutPid << Found << "front";
    QTest::newRow("an application that never answers")
        << Desktop::silentApplication << Unanswered << QString();
    // One application dropping out must not end the search, so the window listed after it is still
    // expected.
    QTest::newRow("an application leaving during the search")
        << Desktop::applicationLeavingDuringSearch << Found << "front";
}

// Builds the desktop the row names, searches it once, and checks the outcome, the presence of an
// element and, where there is one, that its text comes from the expected application.
void TestAtspiClient::findsTheFocusedElement() {
    QFETCH(Desktop, desktop);
    QFETCH(FocusedElement::Outcome, outcome);
    QFETCH(QString, value);
    // With no launcher, nobody owns the name org.a11y.Bus on the session bus.
    if (desktop != Desktop::noAccessibilityBus)
        m_launcher = std::make_unique<FakeBusLauncher>(m_address, connectionName(),
                                                       desktop != Desktop::silentBus, m_address);
    // Every process identifier is the test's own here; the applications behind are told apart
    // by their windows.
    const bool withPid =
        desktop != Desktop::activeFrameWithoutPid && desktop != Desktop::applicationLeavingDuringSearch;
    // Listed first but with an inactive window, so taking the first application would give
    // "behind" instead of "front".
    if (!withPid)
        addApplication(QStringLiteral("behind"), false);
    // Its window is active too and it stands before "front" in the registry's list.
    if (desktop == Desktop::applicationLeavingDuringSearch)
        addApplication(QStringLiteral("leaving"), true).conduct =
            FakeAccessibleApplication::Conduct::leavesAtFirstCall;
    addApplication(QStringLiteral("front"), true).conduct =
        desktop == Desktop::silentApplication ? FakeAccessibleApplication::Conduct::neverAnswers
                                              : FakeAccessibleApplication::Conduct::answers;
    addRegistry();

    // Zero stands for a search without a process identifier, in which only the active window can
    // single out the application.
    const qint64 pid = withPid ? QCoreApplication::applicationPid() : 0;
    // All the connections belong to this process, so the next higher number matches none of them.
    const Search found = search(desktop == Desktop::noApplicationOfThePid ? pid + 1 : pid);
    // The callback must come on a later turn, even when there is nothing to find.
    QVERIFY(!found.answeredAtOnce);
    QVERIFY(found.answer.has_value());
    QCOMPARE(found.answer->outcome, outcome);
    // An element comes with Found and with no other outcome.
    QCOMPARE(found.answer->element != nullptr, outcome == FocusedElement::Outcome::Found);
    if (found.answer->element) {
        AccessibleElement& element = *found.answer->element;
        QCOMPARE(answerOf<std::optional<QString>>([&element](auto done) { element.value(std::move(done)); }),
                 std::optional(std::optional(value)));
    }
}

// The rows pair the same edits in both units. TextRange holds a start and a length in UTF-16
// units, whereas start and end are two offsets in the toolkit's own unit.
void TestAtspiClient::editsInTheToolkitsUnits_data() {
    QTest::addColumn<QString>("toolkit");
    // The field's own selection, in its unit, and as Tavrel sees it.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<TextRange>("seen");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("value");
    // Where the caret stands after the insertion, as Tavrel sees it.
    QTest::addColumn<TextRange>("caret");
    // "a😀b漢c": the emoji is one character but two UTF-16 code units, and four UTF-8 bytes.
    const QString text = QStringLiteral("a😀b漢c");
    // Character 2 lies after "a" and the emoji, which is UTF-16 unit 3; the inserted "😀漢" is 3
    // units long, so the caret ends at 6.
    QTest::newRow("GTK, at the caret") << "GTK" << 2 << 2 << TextRange{3, 0} << "😀漢"
                                       << "a😀😀漢b漢c" << TextRange{6, 0};
    QTest::newRow("Qt, at the caret") << "Qt" << 3 << 3 << TextRange{3, 0} << "😀漢"
                                      << "a😀😀漢b漢c" << TextRange{6, 0};
    // Characters 1 to 3 are "😀b", which is 3 UTF-16 units from unit 1; for Qt the same stretch
    // ends at 4. The "x" replaces it and leaves the caret at 2.
    QTest::newRow("GTK, over a selection") << "GTK" << 1 << 3 << TextRange{1, 3} << "x"
                                           << "ax漢c" << TextRange{2, 0};
    QTest::newRow("Qt, over a selection") << "Qt" << 1 << 4 << TextRange{1, 3} << "x"
                                          << "ax漢c" << TextRange{2, 0};
}

// Takes a range through the client in both directions: read, replaced by text, read again, then
// set and compared in the field's own unit.
void TestAtspiClient::editsInTheToolkitsUnits() {
    QFETCH(QString, toolkit);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(TextRange, seen);
    QFETCH(QString, inserted);
    QFETCH(QString, value);
    QFETCH(TextRange, caret);
    m_launcher = std::make_unique<FakeBusLauncher>(m_address, connectionName(), true, m_address);
    FakeAccessibleApplication& application = addApplication(QStringLiteral("a😀b漢c"), true);
    application.toolkit = toolkit;
    // The caret sits at the selection's end; for the rows with start equal to end it is the only
    // thing that marks the position.
    application.caret = end;
    application.selection = {start, end};
    addRegistry();
    const Search found = search(0);
    QVERIFY(found.answer && found.answer->element);
    AccessibleElement& element = *found.answer->element;

    const auto range = [&element] {
        return answerOf<std::optional<TextRange>>(
            [&element](auto done) { element.selectedTextRange(std::move(done)); });
    };
    QCOMPARE(range(), std::optional(std::optional(seen)));
    // The fake leaves its caret in place when text is inserted, so the caret expected below is
    // reached only if the client moves it as well.
    QCOMPARE(answerOf<bool>([&](auto done) { element.setSelectedText(inserted, std::move(done)); }),
             std::optional(true));
    // Shows that the length passed to InsertText was in the right unit, since the fake cuts the
    // insertion at that length.
    QCOMPARE(application.value(), value);
    QCOMPARE(range(), std::optional(std::optional(caret)));

    // And back: the range Tavrel saw selects the same text in the field's own unit.
    QCOMPARE(answerOf<bool>([&](auto done) { element.setValue(QStringLiteral("a😀b漢c"), std::move(done)); }),
             std::optional(true));
    // The text was put back first because seen counts in the original text and would mean other
    // characters in the edited one.
    QCOMPARE(answerOf<bool>([&](auto done) { element.setSelectedTextRange(seen, std::move(done)); }),
             std::optional(true));
    // For the rows without a selection, selected gives the caret twice, which equals start and
    // end.
    QCOMPARE(application.selected(), std::pair(start, end));
}

// The connection is kept for later searches, and opened again, at the bus's new address, once the
// bus has gone.
void TestAtspiClient::connectsAgainAfterTheBusRestarts() {
    // Both runs use the one client that search keeps: the first opens its connection, and the
    // second must find that it is gone and ask the launcher again.
    for (int run = 0; run < 2; ++run) {
        QProcess accessibilityBus;
        m_accessibilityAddress = startBus(accessibilityBus);
        QVERIFY(!m_accessibilityAddress.isEmpty());
        m_launcher =
            std::make_unique<FakeBusLauncher>(m_address, connectionName(), true, m_accessibilityAddress);
        // The text differs between the runs, so an element left from the first bus could not pass
        // for the second one's.
        const QString text = QStringLiteral("run %1").arg(run);
        addApplication(text, true);
        addRegistry();
        const Search found = search(0);
        QVERIFY(found.answer && found.answer->element);
        QCOMPARE(answerOf<std::optional<QString>>(
                     [&](auto done) { found.answer->element->value(std::move(done)); }),
                 std::optional(std::optional(text)));

        accessibilityBus.kill();
        QVERIFY(accessibilityBus.waitForFinished());
        // The daemon's end reaches the connections in this process only some time after it exits,
        // so the next run waits until a fake has noticed it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_applications.front()->bus().isConnected(), 10000);
        // The next run's registry must list only applications on its own bus, and front() must
        // then be the new one.
        m_applications.clear();
        // Assigning the next launcher would build it while the old one still held the name
        // org.a11y.Bus, so the old one goes first.
        m_launcher.reset();
    }
}

// Makes the client itself instead of calling search, so the request to switch on can come only
// from enableBus.
void TestAtspiClient::switchesTheBusOnThroughItsLauncher() {
    m_launcher = std::make_unique<FakeBusLauncher>(m_address, connectionName(), true, m_address);
    m_client = std::make_unique<AtspiClient>(QDBusConnection::connectToBus(m_address, connectionName()));
    m_client->enableBus();
    // The write arrives on another thread after enableBus has returned, so the flag is polled.
    QVERIFY(QTest::qWaitFor([this] { return m_launcher->switchedOn.load(); }, 10000));
}

// A core application is enough: the cases need an event loop but no display.
QTEST_GUILESS_MAIN(TestAtspiClient)

#include "TestAtspiClient.moc"
