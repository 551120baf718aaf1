#include "WaylandTestSupport.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"

#include "StderrCapture.h"

#include "protocols/data-control-client.h"

#include <QGuiApplication>
#include <QTest>

#include <unistd.h>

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
        for (const auto& [type, answer] : answers)
            zwlr_data_control_source_v1_offer(source, type.constData());
        m_answers[source] = std::move(answers);
        zwlr_data_control_device_v1_set_selection(m_device, source);
        m_connection->flush();
    }

private:
    // Each copy answers with its own content, also when asked after a later copy was made.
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

WaylandPasteboard& WaylandTestPasteboard::makePasteboard(const PipeLimits& limits) {
    m_pasteboard = std::make_unique<WaylandPasteboard>(m_connection, dataControl(*m_connection), limits);
    m_pasteboard->observeChanges([this] { ++m_changes; });
    // The content there is when the device is made arrives first.
    m_connection->roundTrip(std::chrono::seconds(5));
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

QTEST_MAIN(WaylandTestPasteboard)
#include "WaylandTestPasteboard.moc"
