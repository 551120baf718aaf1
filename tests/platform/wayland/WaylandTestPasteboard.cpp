#include "WaylandTestSupport.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"

#include "StderrCapture.h"

#include "protocols/data-control-client.h"

#include <QGuiApplication>
#include <QTest>

#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace WaylandTestSupport;

namespace {

zwlr_data_control_manager_v1* dataControl(WaylandConnection& connection) {
    return static_cast<zwlr_data_control_manager_v1*>(
        connection.bind(zwlr_data_control_manager_v1_interface, 2));
}

// Another program's copy, offered on a connection of its own: what it answers for each type is
// up to the test, silence (the descriptor kept open, nothing written) included.
class OtherProgram {
public:
    // No value: the program never answers for that type.
    using Answers = std::map<QByteArray, std::optional<QByteArray>>;

    OtherProgram()
        : m_connection(WaylandConnection::open(std::chrono::seconds(5))) {
        if (m_connection)
            m_manager = dataControl(*m_connection);
        if (m_manager)
            m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    }
    ~OtherProgram() {
        for (const int descriptor : m_silent)
            ::close(descriptor);
    }

    bool isReady() const { return m_device != nullptr; }

    void copy(Answers answers) {
        static const zwlr_data_control_source_v1_listener listener = {.send = send, .cancelled = cancelled};
        auto* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        const Answers& offered = m_answers[source] = std::move(answers);
        int count = 0;
        for (const auto& [type, answer] : offered) {
            zwlr_data_control_source_v1_offer(source, type.constData());
            // The compositor takes many types in batches: a full socket would end the connection.
            if (++count % 1000 == 0)
                m_connection->roundTrip(std::chrono::seconds(5));
        }
        zwlr_data_control_device_v1_set_selection(m_device, source);
        m_connection->flush();
    }

private:
    // A copy answers for itself, also when a later one has been made meanwhile.
    static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t descriptor) {
        auto* self = static_cast<OtherProgram*>(data);
        const Answers& answers = self->m_answers[source];
        const auto found = answers.find(type);
        if (found == answers.end() || !found->second) {
            self->m_silent.push_back(descriptor);
            return;
        }
        // Written as Tavrel reads, on the same thread: it deletes itself when done.
        new PipeWriter(descriptor, *found->second, PipeLimits{}, nullptr);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        static_cast<OtherProgram*>(data)->m_answers.erase(source);
        zwlr_data_control_source_v1_destroy(source);
    }

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::map<zwlr_data_control_source_v1*, Answers> m_answers;
    std::vector<int> m_silent;
};

} // namespace

class WaylandTestPasteboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copiesInOtherProgramsAreToldAndRead_data();
    void copiesInOtherProgramsAreToldAndRead();
    void whatWasThereAtTheStartIsNoChange();
    void tavrelsOwnCopyIsNoNewsAndPastesEverywhere();
    void aCopyReplacedWhileBeingReadGivesNoText();
    void aTooLargeTextIsRefusedWithALine();
    void copiesAfterAnOfferOfManyTypesAreRecorded();

private:
    WaylandPasteboard& makePasteboard(const PipeLimits& limits = {});
    std::optional<QString> read();

    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<OtherProgram> m_other;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    int m_changes = 0;
};

// One other program for every case: a program that quits empties the clipboard, which a later
// case would see as a change of its own.
void WaylandTestPasteboard::initTestCase() {
    // As Tavrel's main does: a reader that closes its pipe early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    m_connection = WaylandConnection::open(std::chrono::seconds(5));
    QVERIFY(m_connection);
    m_other = std::make_unique<OtherProgram>();
    QVERIFY(m_other->isReady());
}

void WaylandTestPasteboard::cleanupTestCase() {
    m_other.reset();
    m_connection.reset();
}

void WaylandTestPasteboard::init() {
    m_changes = 0;
}

void WaylandTestPasteboard::cleanup() {
    m_pasteboard.reset();
}

// On a connection of its own, as Tavrel has it: a case that ends it leaves the others theirs.
WaylandPasteboard& WaylandTestPasteboard::makePasteboard(const PipeLimits& limits) {
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(std::chrono::seconds(5));
    if (!connection)
        connection = m_connection;
    m_pasteboard = std::make_unique<WaylandPasteboard>(connection, dataControl(*connection), limits);
    m_pasteboard->observeChanges([this] { ++m_changes; });
    // The content there is when the device is made arrives first.
    connection->roundTrip(std::chrono::seconds(5));
    return *m_pasteboard;
}

std::optional<QString> WaylandTestPasteboard::read() {
    std::optional<std::optional<QString>> result;
    m_pasteboard->readString([&](std::optional<QString> text) { result = std::move(text); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
        return QStringLiteral("(no answer)");
    return *result;
}

void WaylandTestPasteboard::copiesInOtherProgramsAreToldAndRead_data() {
    using Answers = OtherProgram::Answers;
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<std::optional<QString>>("text");
    const QByteArray text = "Grüße 漢字 😀";
    QTest::newRow("plain text") << Answers{{"text/plain;charset=utf-8", text}, {"text/plain", text}}
                                << std::optional(QString::fromUtf8(text));
    QTest::newRow("only X's name for it")
        << Answers{{"UTF8_STRING", text}} << std::optional(QString::fromUtf8(text));
    QTest::newRow("no plain text") << Answers{{"image/png", QByteArray("\x89PNG")}}
                                   << std::optional<QString>();
    QTest::newRow("marked secret") << Answers{{"text/plain;charset=utf-8", "hunter2"},
                                              {"x-kde-passwordManagerHint", "secret"}}
                                   << std::optional<QString>();
    QTest::newRow("a hint that says otherwise")
        << Answers{{"text/plain;charset=utf-8", "not a password"}, {"x-kde-passwordManagerHint", "public"}}
        << std::optional<QString>(QStringLiteral("not a password"));
    // A hint that cannot be read counts as set: a password must never be kept by mistake.
    QTest::newRow("a hint that never comes")
        << Answers{{"text/plain;charset=utf-8", "hunter2"}, {"x-kde-passwordManagerHint", std::nullopt}}
        << std::optional<QString>();
    QTest::newRow("a text that never comes")
        << Answers{{"text/plain;charset=utf-8", std::nullopt}} << std::optional<QString>();
}

void WaylandTestPasteboard::copiesInOtherProgramsAreToldAndRead() {
    QFETCH(OtherProgram::Answers, answers);
    QFETCH(std::optional<QString>, text);
    WaylandPasteboard& pasteboard = makePasteboard({.silence = std::chrono::milliseconds(300)});
    const qint64 before = pasteboard.changeCount();
    m_other->copy(answers);
    QTRY_COMPARE(m_changes, 1);
    QCOMPARE(pasteboard.changeCount(), before + 1);
    QCOMPARE(read(), text);
}

void WaylandTestPasteboard::whatWasThereAtTheStartIsNoChange() {
    QVERIFY(copy(QStringLiteral("copied before Tavrel started")));
    WaylandPasteboard& pasteboard = makePasteboard();
    QCOMPARE(m_changes, 0);
    QCOMPARE(read(), QStringLiteral("copied before Tavrel started"));
    // The next copy is a change.
    m_other->copy({{"text/plain;charset=utf-8", "and after"}});
    QTRY_COMPARE(m_changes, 1);
    QCOMPARE(pasteboard.changeCount(), 1);
}

// Wayland programs and X programs (through XWayland, which sway hands the clipboard while an X
// window has the focus) paste what Tavrel puts on the clipboard.
void WaylandTestPasteboard::tavrelsOwnCopyIsNoNewsAndPastesEverywhere() {
    WaylandPasteboard& pasteboard = makePasteboard();
    pasteboard.setString(QStringLiteral("from Tavrel ✓"));
    QCOMPARE(pasteboard.changeCount(), 1);
    QTRY_COMPARE(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
                 QByteArray("from Tavrel ✓"));
    const auto xterm = Terminal::xterm();
    QVERIFY(xterm->waitUntilReady());
    QTRY_COMPARE(run(QStringLiteral("xclip"),
                     {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")}),
                 QByteArray("from Tavrel ✓"));
    QCOMPARE(read(), QStringLiteral("from Tavrel ✓"));
    // Another program's copy after it is news again: the sentinel shows nothing came before it.
    m_other->copy({{"text/plain;charset=utf-8", "sentinel"}});
    QTRY_COMPARE(m_changes, 1);
    QCOMPARE(pasteboard.changeCount(), 2);
    QCOMPARE(read(), QStringLiteral("sentinel"));
}

void WaylandTestPasteboard::aCopyReplacedWhileBeingReadGivesNoText() {
    WaylandPasteboard& pasteboard = makePasteboard({.silence = std::chrono::seconds(10)});
    m_other->copy({{"text/plain;charset=utf-8", std::nullopt}});
    QTRY_COMPARE(m_changes, 1);
    std::optional<std::optional<QString>> result;
    pasteboard.readString([&](std::optional<QString> text) { result = std::move(text); });
    m_other->copy({{"text/plain;charset=utf-8", "newer"}});
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, std::optional<QString>());
    QCOMPARE(read(), QStringLiteral("newer"));
}

void WaylandTestPasteboard::aTooLargeTextIsRefusedWithALine() {
    StderrCapture stderrCapture;
    makePasteboard({.maximumBytes = qsizetype(1) << 20});
    m_other->copy({{"text/plain;charset=utf-8", QByteArray((1 << 20) + 1, 'x')}});
    QTRY_COMPARE(m_changes, 1);
    QCOMPARE(read(), std::optional<QString>());
    QCOMPARE(stderrCapture.lines(),
             QStringList({"Tavrel: a copied text of more than 1 MiB was not recorded"}));
}

// The compositor drops a client it cannot pass an offer of so many types to: Tavrel connects
// again and records the next copy, and says once why copies may have been missed.
void WaylandTestPasteboard::copiesAfterAnOfferOfManyTypesAreRecorded() {
    StderrCapture stderrCapture;
    makePasteboard();
    OtherProgram::Answers many{{"text/plain;charset=utf-8", "many"}};
    for (int type = 0; type < 10000; ++type)
        many.emplace("application/x-tavrel-test-" + QByteArray::number(type), std::nullopt);
    OtherProgram flooding;
    QVERIFY(flooding.isReady());
    flooding.copy(many);
    QVERIFY(copy(QStringLiteral("after many")));
    QTRY_VERIFY_WITH_TIMEOUT(m_changes >= 1, 30000);
    QCOMPARE(read(), QStringLiteral("after many"));
    // The other program of the cases before lost its connection to the same offer.
    m_other = std::make_unique<OtherProgram>();
    QCOMPARE(stderrCapture.lines().count(
                 "Tavrel: the Wayland compositor closed the connection Tavrel reads its clipboard on; "
                 "Tavrel connects again and records the copies made from then on"),
             1);
}

QTEST_MAIN(WaylandTestPasteboard)
#include "WaylandTestPasteboard.moc"
