#include "WaylandTestSupport.h"

#include "platform/wayland/DataControl.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/x11/XWaylandClipboard.h"

#include <QApplication>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

using namespace WaylandTestSupport;

// Copies of X applications under XWayland, which sway passes to the Wayland clipboard (while an X
// window has the focus) as plain text alone: their secret hint is read on the X clipboard.
class WaylandTestXWaylandClipboard : public QObject {
    Q_OBJECT

public:
    explicit WaylandTestXWaylandClipboard(QString peerClient)
        : m_peerClient(std::move(peerClient)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void copiesOfXApplicationsAreVettedOnTheXClipboard_data();
    void copiesOfXApplicationsAreVettedOnTheXClipboard();
    void aSecretOfAnXApplicationLeavesLaterCopiesAlone();
    void waylandCopiesAreRecordedWhileAWaylandWindowHasTheFocus();

private:
    // An X application's copy, offering the targets with their values; it runs until it loses
    // the clipboard.
    OwnedProcess copyInXApplication(const QStringList& offers) const;
    std::optional<QString> read();

    QString m_peerClient;
    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<Terminal> m_xterm;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    int m_changes = 0;
};

void WaylandTestXWaylandClipboard::initTestCase() {
    // As Tavrel's main does: a reader that closes its pipe early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "the session has no XWayland");
    m_connection = WaylandConnection::open(std::chrono::seconds(5));
    QVERIFY(m_connection);
    m_xterm = Terminal::xterm();
    QVERIFY(m_xterm->waitUntilReady());
}

// Each case starts from a Wayland program's copy, whatever the case before left.
void WaylandTestXWaylandClipboard::init() {
    QVERIFY(copy(QStringLiteral("before the case")));
    m_changes = 0;
    m_pasteboard = std::make_unique<WaylandPasteboard>(m_connection, DataControl::bind(*m_connection));
    m_pasteboard->vetBridgedCopies(std::make_unique<XWaylandClipboard>());
    m_pasteboard->observeChanges([this] { ++m_changes; });
    QVERIFY(m_connection->roundTrip(std::chrono::seconds(5)));
}

void WaylandTestXWaylandClipboard::cleanup() {
    m_pasteboard.reset();
}

OwnedProcess WaylandTestXWaylandClipboard::copyInXApplication(const QStringList& offers) const {
    OwnedProcess process(new QProcess);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(m_peerClient, QStringList{QStringLiteral("offer")} + offers);
    process->waitForReadyRead(10000);
    return process;
}

std::optional<QString> WaylandTestXWaylandClipboard::read() {
    std::optional<std::optional<QString>> result;
    m_pasteboard->readString([&](std::optional<QString> text) { result = std::move(text); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
        return QStringLiteral("(no answer)");
    return *result;
}

void WaylandTestXWaylandClipboard::copiesOfXApplicationsAreVettedOnTheXClipboard_data() {
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::newRow("marked secret") << QStringList{"UTF8_STRING", "hunter2", "x-kde-passwordManagerHint",
                                                  "secret"}
                                   << std::optional<QString>();
    QTest::newRow("a hint that says otherwise")
        << QStringList{"UTF8_STRING", "not a password", "x-kde-passwordManagerHint", "public"}
        << std::optional<QString>(QStringLiteral("not a password"));
    QTest::newRow("no hint") << QStringList{"UTF8_STRING", "Grüße aus X ✓"}
                             << std::optional<QString>(QStringLiteral("Grüße aus X ✓"));
    // Read without the mark on the Wayland side, with it on the X side: the same copy all the same.
    QTest::newRow("a byte-order mark first")
        << QStringList{"UTF8_STRING", QString(QChar::ByteOrderMark) + QStringLiteral("marked")}
        << std::optional<QString>(QStringLiteral("marked"));
}

// A Wayland program's copy after it is recorded, whether or not the X application still owns the
// X clipboard.
void WaylandTestXWaylandClipboard::copiesOfXApplicationsAreVettedOnTheXClipboard() {
    QFETCH(QStringList, offers);
    QFETCH(std::optional<QString>, text);
    const OwnedProcess owner = copyInXApplication(offers);
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, 1, 15000);
    QCOMPARE(read(), text);
    QVERIFY(copy(QStringLiteral("after the X copy")));
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, 2, 15000);
    QCOMPARE(read(), QStringLiteral("after the X copy"));
}

void WaylandTestXWaylandClipboard::aSecretOfAnXApplicationLeavesLaterCopiesAlone() {
    const OwnedProcess secret =
        copyInXApplication({"UTF8_STRING", "hunter2", "x-kde-passwordManagerHint", "secret"});
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, 1, 15000);
    QCOMPARE(read(), std::optional<QString>());
    const OwnedProcess plain = copyInXApplication({"UTF8_STRING", "the next X copy"});
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, 2, 15000);
    QCOMPARE(read(), QStringLiteral("the next X copy"));
}

// sway then keeps the clipboard from X applications, Tavrel's own reading thread included.
void WaylandTestXWaylandClipboard::waylandCopiesAreRecordedWhileAWaylandWindowHasTheFocus() {
    const auto foot = Terminal::foot(QStringLiteral("tavrel-test-foot"));
    QVERIFY(foot->waitUntilReady());
    QTRY_COMPARE(focusedApplicationId(), QStringLiteral("tavrel-test-foot"));
    QVERIFY(copy(QStringLiteral("while foot has the focus")));
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, 1, 15000);
    QCOMPARE(read(), QStringLiteral("while foot has the focus"));
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const qsizetype option = arguments.indexOf(QStringLiteral("--x-peer"));
    if (option < 0 || option + 1 >= arguments.size()) {
        std::fputs("usage: WaylandTestXWaylandClipboard --x-peer PROGRAM [QTest options]\n", stderr);
        return 2;
    }
    WaylandTestXWaylandClipboard test(arguments.at(option + 1));
    arguments.remove(option, 2);
    return QTest::qExec(&test, arguments);
}
#include "WaylandTestXWaylandClipboard.moc"
