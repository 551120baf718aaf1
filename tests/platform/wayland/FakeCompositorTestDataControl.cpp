/*
 * Tests Tavrel's clipboard code end to end against a compositor running in the same process.
 * initTestCase points the environment at that compositor and opens one connection, the first test
 * builds the pasteboard on it, and the later tests reuse both, so the slots depend on Qt Test
 * running them in declared order. Text travels in both directions: FakeCompositor::copy offers it
 * for the pasteboard to read, and askTavrel has the compositor request what the pasteboard has
 * set, then reads the answer from a pipe.
 */
#include "FakeCompositor.h"

#include "platform/wayland/DataControl.h"
#include "platform/wayland/PipeTransfer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteboard.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <wayland-client.h>

#include <csignal>
#include <memory>
#include <optional>

// The clipboard through the standard clipboard-manager protocol, which no compositor of Debian 12
// offers: against a compositor of the test's own that has it alone.
class FakeCompositorTestDataControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void theStandardProtocolIsBound();
    void copiesInOtherProgramsAreToldAndRead();
    void tavrelsCopyReachesTheClipboardAndThePrimarySelection_data();
    void tavrelsCopyReachesTheClipboardAndThePrimarySelection();

private:
    // What the compositor gets when it asks Tavrel's content; no value when nothing arrives.
    std::optional<QByteArray> askTavrel(bool primary);

    // Declared first and so destroyed last: the directory holding the socket outlives the
    // compositor and the connection.
    QTemporaryDir m_runtime;
    std::unique_ptr<FakeCompositor> m_compositor;
    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandPasteboard> m_pasteboard;
    // Runs on across the tests without a reset, so the expected values below are totals since the
    // pasteboard was made.
    int m_changes = 0;
};

void FakeCompositorTestDataControl::initTestCase() {
    // As Tavrel's main does: a reader that closes its pipe early must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(m_runtime.isValid());
    // The order matters: the compositor listens in this directory, and the client finds the socket
    // through both variables when it connects.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    m_compositor = std::make_unique<FakeCompositor>();
    QVERIFY(!m_compositor->socketName().isEmpty());
    qputenv("WAYLAND_DISPLAY", m_compositor->socketName());
    m_connection = WaylandConnection::open(std::chrono::seconds(10));
    QVERIFY(m_connection && m_connection->seat());
}

void FakeCompositorTestDataControl::cleanupTestCase() {
    // The client's side goes first, while the compositor it talks to is still running.
    m_pasteboard.reset();
    m_connection.reset();
    m_compositor.reset();
}

void FakeCompositorTestDataControl::theStandardProtocolIsBound() {
    zwlr_data_control_manager_v1* manager = DataControl::bind(*m_connection);
    QVERIFY(manager);
    // The pointer has the wlr type whichever protocol was bound, so the proxy's interface name is
    // what tells the two apart.
    QCOMPARE(wl_proxy_get_class(reinterpret_cast<wl_proxy*>(manager)), "ext_data_control_manager_v1");
    m_pasteboard = std::make_unique<WaylandPasteboard>(m_connection, manager);
    m_pasteboard->observeChanges([this] { ++m_changes; });
    // After a round trip the compositor's first events are in, so a count of 0 means that an empty
    // clipboard is not told as a change.
    QVERIFY(m_connection->roundTrip(std::chrono::seconds(10)));
    QCOMPARE(m_changes, 0);
}

void FakeCompositorTestDataControl::copiesInOtherProgramsAreToldAndRead() {
    QVERIFY(m_pasteboard);
    const QByteArray text = "Grüße über ext 😀";
    m_compositor->copy("text/plain;charset=utf-8", text);
    QTRY_COMPARE(m_changes, 1);
    // The outer optional says that the callback ran, the inner one whether there was text; an
    // answer without text thus fails the comparison instead of timing out.
    std::optional<std::optional<QString>> result;
    m_pasteboard->readString([&](std::optional<QString> read) { result = std::move(read); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
    QCOMPARE(*result, std::optional(QString::fromUtf8(text)));
}

void FakeCompositorTestDataControl::tavrelsCopyReachesTheClipboardAndThePrimarySelection_data() {
    QTest::addColumn<bool>("primary");
    QTest::newRow("clipboard") << false;
    QTest::newRow("primary selection") << true;
}

void FakeCompositorTestDataControl::tavrelsCopyReachesTheClipboardAndThePrimarySelection() {
    QFETCH(bool, primary);
    QVERIFY(m_pasteboard);
    const QString text = primary ? QStringLiteral("selected in Tavrel ✓") : QStringLiteral("from Tavrel ✓");
    if (primary)
        m_pasteboard->setPrimaryString(text);
    else
        m_pasteboard->setString(text);
    // askTavrel asks the compositor directly, so the compositor must have handled the new
    // selection first.
    QVERIFY(m_connection->roundTrip(std::chrono::seconds(10)));
    QCOMPARE(askTavrel(primary), std::optional(text.toUtf8()));
}

std::optional<QByteArray> FakeCompositorTestDataControl::askTavrel(bool primary) {
    const int descriptor = m_compositor->receive("text/plain;charset=utf-8", primary);
    if (descriptor < 0)
        return std::nullopt;
    auto* reader = new PipeReader(descriptor, PipeLimits{}, this);
    std::optional<QByteArray> bytes;
    bool finished = false;
    connect(reader, &PipeTransfer::finished, this, [&, reader](bool complete) {
        finished = true;
        if (complete)
            bytes = reader->takeBytes();
    });
    if (!QTest::qWaitFor([&] { return finished; }, 15000))
        return std::nullopt;
    // Still no value when the transfer finished incomplete, so a partial text is not taken for an
    // answer.
    return bytes;
}

QTEST_GUILESS_MAIN(FakeCompositorTestDataControl)
#include "FakeCompositorTestDataControl.moc"
