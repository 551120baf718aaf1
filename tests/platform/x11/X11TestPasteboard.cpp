/*
 * Exercises X11Pasteboard against real X clients: xclip, and a peer client that plays slow, hung,
 * secret or oversized owners. A typical read case notes the change count, lets another process
 * take CLIPBOARD, waits for the count to rise and then issues a PendingRead, whose text it
 * compares. That wait matters because the pasteboard hears of a new owner only when the event loop
 * turns. Session, main pasteboard and sentinel are shared, so counters run on from case to case
 * and are compared with values taken within the case. Cases that need other limits build their own
 * pasteboard on the same session.
 */
#include "X11TestSupport.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace X11TestSupport;
using namespace std::chrono_literals;

namespace {

// A read as the controller makes it, and every value its handler was given.
class PendingRead {
public:
    // The default initialiser of m_texts runs before this body, so the list exists by the time the
    // handler copies the pointer to it.
    explicit PendingRead(Pasteboard& pasteboard) {
        pasteboard.readString(
            [texts = m_texts](std::optional<QString> text) { texts->append(std::move(text)); });
    }

    // Turns the event loop until the handler has run.
    bool wait(int timeoutMs = 15000) const {
        // False means that the time ran out. The default of 15 s leaves room for a read that ends
        // only at the deadline of 10 s.
        return QTest::qWaitFor([this] { return isDone(); }, timeoutMs);
    }
    bool isDone() const { return !m_texts->isEmpty(); }
    // Lets a case check that one read calls its handler exactly once.
    qsizetype calls() const { return m_texts->size(); }
    // Gives nullopt both for a read that found no string and for one still running, so check
    // wait() or isDone() first.
    std::optional<QString> text() const { return m_texts->value(0); }

private:
    // Shared with the handler, which may run after the test has moved on.
    std::shared_ptr<QList<std::optional<QString>>> m_texts =
        std::make_shared<QList<std::optional<QString>>>();
};

// Counts the requests for selection content that reach Qt's connection, that is Tavrel's windows.
class SelectionRequestCounter : public QAbstractNativeEventFilter {
public:
    SelectionRequestCounter() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~SelectionRequestCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    int count() const { return m_count; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The mask drops the top bit, which marks events sent by a client, so such a request would
        // be counted too.
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_SELECTION_REQUEST)
            ++m_count;
        // Passes the event on, so that the pasteboard can still answer the request.
        return false;
    }

private:
    int m_count = 0;
};

// Owns CLIPBOARD with an incremental transfer that never ends: a byte every 200 ms, well within
// the silence limit.
OwnedProcess startTricklingOwner() {
    // A million chunks of one byte, 200 ms apart, would take about 55 hours, so no case can
    // outlast the transfer.
    return startPeerClient({"slow-incr", "1000000", "1", "200"});
}

} // namespace

// Qt Test runs initTestCase() once, then init() before every case and every data row. A slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class X11TestPasteboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void countsEveryForeignCopyOnce();
    void countsOwnWriteAtOnceAndOnlyOnce();
    void ownWriteIsServedToOthers();
    void ownWriteNeverLeavesTheClipboardEmpty_data();
    void ownWriteNeverLeavesTheClipboardEmpty();
    void readsOwnTextWithoutAskingTheServer();
    void foreignCopyReplacesOwnText();
    void readsForeignText_data();
    void readsForeignText();
    void readsOnlyPlainTextThatIsNotSecret_data();
    void readsOnlyPlainTextThatIsNotSecret();
    void contentWithoutTextHasNoString();
    void slowTransferArrivesWhileOwnerKeepsGoing();
    void charactersCutBetweenChunksArriveWhole_data();
    void charactersCutBetweenChunksArriveWhole();
    void hungOwnerGivesNoStringWithoutBlocking();
    void readForAnOwnerThatIsGoneGivesNoString();
    void secretTakingOverDuringReadIsNeverRead_data();
    void secretTakingOverDuringReadIsNeverRead();
    void newerCopyEndsTricklingRead();
    void newerReadCancelsRunningOne();
    void tricklingOwnerIsCutOffAtDeadline();
    void destroyingDuringReadReturnsAtOnce();
    void tooLargeTextIsNotRead_data();
    void tooLargeTextIsNotRead();

private:
    X11Pasteboard& pasteboard() { return *m_pasteboard; }
    qint64 changeCount() const { return m_pasteboard->changeCount(); }

    // Sits on Qt's connection, so the application object must exist before this class is
    // constructed; QTEST_MAIN sees to that order.
    EventSentinel m_sentinel;
    std::shared_ptr<X11Session> m_session;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    // Raised by the observer from initTestCase() and never reset, so cases compare it with a value
    // they took earlier.
    int m_changesTold = 0;
};

void X11TestPasteboard::initTestCase() {
    // The interface is null when Qt runs on a platform other than X11. The check then fails here,
    // and the cases do not run against a missing connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11 && x11->connection());
    m_session = std::make_shared<X11Session>(x11->connection());
    m_pasteboard = std::make_unique<X11Pasteboard>(m_session);
    QVERIFY(pasteboard().observeChanges([this] { ++m_changesTold; }));
}

// The owner a case leaves is killed at its end, and the server tells of that loss whenever it
// notices. Once Tavrel owns the clipboard, no earlier owner can take it with it, and the sentinel
// brings in every notification sent before.
void X11TestPasteboard::init() {
    // Replaces whatever the previous case left, and raises the change count, so cases must take
    // their starting count after this.
    pasteboard().setString(QStringLiteral("between cases"));
    QVERIFY(pasteboard().ownText());
    QVERIFY(m_sentinel.pass());
}

// The same text is copied twice to show that copies are counted, not differences in content.
void X11TestPasteboard::countsEveryForeignCopyOnce() {
    const qint64 start = changeCount();
    const int told = m_changesTold;
    copyWithXclip("same text");
    QTRY_COMPARE(changeCount(), start + 1);
    QCOMPARE(m_changesTold, told + 1);
    copyWithXclip("same text");
    QTRY_COMPARE(changeCount(), start + 2);
    // QTRY_COMPARE stops at the first match and would miss a surplus count that comes later. Once
    // the sentinel has passed, earlier notifications are in, and the plain comparisons below would
    // show it.
    QVERIFY(m_sentinel.pass());
    QCOMPARE(changeCount(), start + 2);
    QCOMPARE(m_changesTold, told + 2);
}

void X11TestPasteboard::countsOwnWriteAtOnceAndOnlyOnce() {
    const qint64 start = changeCount();
    const int told = m_changesTold;
    pasteboard().setString(QStringLiteral("own text"));
    // Compared without turning the event loop: the count must already have risen when setString()
    // returns.
    QCOMPARE(changeCount(), start + 1);
    pasteboard().setString(QStringLiteral("own text"));
    QCOMPARE(changeCount(), start + 2);
    QCOMPARE(pasteboard().ownText(), QStringLiteral("own text"));
    // The server tells of the foreign copy after Tavrel's own writes: once it has arrived, so
    // have they.
    copyWithXclip("foreign");
    // A foreign copy takes the own text away, which makes ownText() the sign that its notification
    // has been handled.
    QTRY_COMPARE(pasteboard().ownText(), std::nullopt);
    // Two own writes and one foreign copy make three. Counting the server's notifications of the
    // own writes as well would give up to five.
    QCOMPARE(changeCount(), start + 3);
    // Only other programs' changes are news to the monitor.
    QCOMPARE(m_changesTold, told + 1);
}

void X11TestPasteboard::ownWriteIsServedToOthers() {
    // Holds characters of two, three and four bytes in UTF-8, the last of which takes two code
    // units in a QString.
    const QString text = QStringLiteral("Grüße, 世界 👋");
    pasteboard().setString(text);
    QCOMPARE(QString::fromUtf8(run("xclip", {"-selection", "clipboard", "-o"})), text);
}

void X11TestPasteboard::ownWriteNeverLeavesTheClipboardEmpty_data() {
    QTest::addColumn<bool>("ownedBefore");
    QTest::newRow("after Tavrel's own text") << true;
    QTest::newRow("after another program's text") << false;
}

// The watcher reports each change of a selection's owner. Clearing CLIPBOARD before taking it
// would show up as an additional line, so exactly one line, naming an own window, proves a direct
// handover.
void X11TestPasteboard::ownWriteNeverLeavesTheClipboardEmpty() {
    QFETCH(bool, ownedBefore);
    const qint64 start = changeCount();
    if (ownedBefore) {
        pasteboard().setString(QStringLiteral("before"));
    } else {
        copyWithXclip("before");
        // The foreign copy has to be settled before the watcher starts, or its own change of owner
        // could be counted with the write's.
        QTRY_COMPARE(changeCount(), start + 1);
    }
    const OwnedProcess watcher = startPeerClient({"watch"});
    pasteboard().setString(QStringLiteral("after"));
    // PRIMARY's notification comes after every one that the write caused.
    pasteboard().setPrimaryString(QStringLiteral("sentinel"));
    QByteArray output;
    QVERIFY(QTest::qWaitFor([&] {
        // Output may arrive in pieces, so it is gathered across calls and searched as a whole.
        output += watcher->readAllStandardOutput();
        return output.contains("\nPRIMARY ");
    }));
    QList<xcb_window_t> owners;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("CLIPBOARD "))
            owners.append(line.mid(10).toUInt());
    }
    QCOMPARE(owners.size(), 1);
    QVERIFY(m_session->isOwnWindow(owners.first()));
}

// The pasteboard owns the text itself, so a read should be answered from memory, without a
// selection request to its own window.
void X11TestPasteboard::readsOwnTextWithoutAskingTheServer() {
    pasteboard().setString(QStringLiteral("own text"));
    const SelectionRequestCounter requests;
    const PendingRead read(pasteboard());
    // The handler must not run inside readString(), even though the text is at hand; callers can
    // rely on it coming later.
    QVERIFY(!read.isDone());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), QStringLiteral("own text"));
    QCOMPARE(requests.count(), 0);
}

void X11TestPasteboard::foreignCopyReplacesOwnText() {
    pasteboard().setString(QStringLiteral("mine"));
    // Taken after the own write, which has already been counted, so the next step up is xclip's.
    const qint64 start = changeCount();
    copyWithXclip("theirs");
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), QStringLiteral("theirs"));
}

// The U+FEFF literal is split in two because a hex escape takes in as many hex digits as follow
// it, and the "a" of "after" would become part of the last byte.
void X11TestPasteboard::readsForeignText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ascii") << QByteArray("plain words");
    QTest::newRow("utf-8") << QStringLiteral("Grüße\n世界 👋\tend").toUtf8();
    // Recorded exactly as copied: a leading U+FEFF is part of the text, not a mark to drop.
    QTest::newRow("starts with U+FEFF") << QByteArray("\xef\xbb\xbf"
                                                      "after the mark");
    // Far above what one property holds: the owner sends it incrementally.
    QByteArray large;
    // Stops at the first line that reaches 6291456 bytes. The line numbers make every line
    // different, so a lost, repeated or swapped chunk changes the result.
    for (int line = 0; large.size() < qsizetype(6) * 1024 * 1024; ++line)
        large += "line " + QByteArray::number(line) + " of a large text copied at once\n";
    QTest::newRow("6 MiB, incremental") << large;
}

void X11TestPasteboard::readsForeignText() {
    QFETCH(QByteArray, text);
    const qint64 start = changeCount();
    copyWithXclip(text);
    QTRY_VERIFY(changeCount() > start);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    // Checked first because the next line dereferences the optional.
    QVERIFY(read.text());
    // Compares bytes rather than characters, so a dropped mark or a changed line ending would
    // show.
    QCOMPARE(read.text()->toUtf8(), text);
}

// The offers name a target and its content in turn. An empty optional stands for a read that must
// give no string; the two hint rows differ only in the hint's value, so its mere presence must not
// block a read.
void X11TestPasteboard::readsOnlyPlainTextThatIsNotSecret_data() {
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("UTF8_STRING") << QStringList{"UTF8_STRING", "text"} << std::optional<QString>("text");
    QTest::newRow("MIME text only") << QStringList{"text/plain;charset=utf-8", "mime"}
                                    << std::optional<QString>("mime");
    QTest::newRow("marked secret") << QStringList{"x-kde-passwordManagerHint", "secret", "UTF8_STRING", "pw"}
                                   << std::optional<QString>();
    QTest::newRow("hint not secret") << QStringList{"x-kde-passwordManagerHint", "public", "UTF8_STRING",
                                                    "pw"}
                                     << std::optional<QString>("pw");
    QTest::newRow("image only") << QStringList{"image/png", "\x89PNG"} << std::optional<QString>();
    QTest::newRow("Latin-1 STRING only") << QStringList{"STRING", "latin"} << std::optional<QString>();
}

void X11TestPasteboard::readsOnlyPlainTextThatIsNotSecret() {
    QFETCH(QStringList, offers);
    QFETCH(std::optional<QString>, expected);
    const qint64 start = changeCount();
    // The owner stays alive until the end of the case, as it has to answer the read itself.
    const OwnedProcess owner = startPeerClient(QStringList{"offer"} + offers);
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), expected);
}

void X11TestPasteboard::contentWithoutTextHasNoString() {
    const qint64 start = changeCount();
    // The length is given explicitly, and xclip offers the bytes under an image target, so the
    // read finds no text target to ask for.
    copyWithXclip(QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("image/png"));
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), std::nullopt);
}

void X11TestPasteboard::slowTransferArrivesWhileOwnerKeepsGoing() {
    const qint64 start = changeCount();
    // 8 chunks, one every 200 ms: longer in total than the owner may be silent.
    const OwnedProcess owner = startPeerClient({"slow-incr", "8", "1000", "200"});
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    // Eight chunks of 1000 bytes make 8000 characters; a missing chunk would shorten the text.
    QCOMPARE(read.text(), QString(8000, 'x'));
}

// The numbers are chunk count, bytes per chunk and pause. Three chunks of 4 bytes hold 12 bytes,
// four three-byte characters, with cuts inside the second and the third. Three chunks of 5 hold 15
// bytes: seven two-byte characters and one stray byte, which becomes a replacement character.
void X11TestPasteboard::charactersCutBetweenChunksArriveWhole_data() {
    QTest::addColumn<QStringList>("owner");
    QTest::addColumn<QString>("text");
    QTest::newRow("three-byte characters")
        << QStringList{"slow-incr", "3", "4", "10", "€"} << QString(4, u'€');
    QTest::newRow("cut off inside the last one")
        << QStringList{"slow-incr", "3", "5", "10", "é"} << QString(7, u'é') + QChar::ReplacementCharacter;
}

void X11TestPasteboard::charactersCutBetweenChunksArriveWhole() {
    QFETCH(QStringList, owner);
    QFETCH(QString, text);
    const qint64 start = changeCount();
    const OwnedProcess peer = startPeerClient(owner);
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), text);
}

void X11TestPasteboard::hungOwnerGivesNoStringWithoutBlocking() {
    const qint64 start = changeCount();
    const OwnedProcess owner = startPeerClient({"hang"});
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead read(pasteboard());
    QByteArray output;
    // The main loop hears from the owner while the read still waits on it.
    QVERIFY(waitForLine(*owner, output, "asked"));
    // The request has reached the owner, yet the read is still open, so it has neither blocked the
    // loop nor given up early.
    QVERIFY(!read.isDone());
    // The owner never answers, so only the reader's own default limits can end this.
    QVERIFY(read.wait());
    QCOMPARE(read.text(), std::nullopt);
}

void X11TestPasteboard::readForAnOwnerThatIsGoneGivesNoString() {
    const qint64 start = changeCount();
    const OwnedProcess oldOwner = startPeerClient({"offer", "UTF8_STRING", "old"});
    QTRY_COMPARE(changeCount(), start + 1);
    // Started without turning the loop: the pasteboard has not heard of the new owner yet.
    const OwnedProcess newOwner = startPeerClient({"offer", "UTF8_STRING", "new"});
    // The count still stands for the old owner here. Giving "new" would file the new owner's text
    // under the old change, so the read must come back empty.
    const PendingRead oldRead(pasteboard());
    QVERIFY(oldRead.wait());
    QCOMPARE(oldRead.text(), std::nullopt);
    QTRY_COMPARE(changeCount(), start + 2);
    // With the second change counted, the same request now belongs to the new owner and succeeds.
    const PendingRead newRead(pasteboard());
    QVERIFY(newRead.wait());
    QCOMPARE(newRead.text(), QStringLiteral("new"));
}

void X11TestPasteboard::secretTakingOverDuringReadIsNeverRead_data() {
    QTest::addColumn<int>("targetsDelayMs");
    QTest::addColumn<int>("takeoverDelayMs");
    // Three delays for each of two steps give nine rows, which move the takeover to different
    // points of the read.
    for (const int targetsDelay : {20, 100, 300}) {
        for (const int takeoverDelay : {5, 50, 100}) {
            QTest::addRow("TARGETS after %d ms, secret after %d ms", targetsDelay, takeoverDelay)
                << targetsDelay << takeoverDelay;
        }
    }
}

// The old owner answers TARGETS late, and a password manager takes the clipboard meanwhile: its
// secret must not be read under the old owner's answer.
void X11TestPasteboard::secretTakingOverDuringReadIsNeverRead() {
    QFETCH(int, targetsDelayMs);
    QFETCH(int, takeoverDelayMs);
    const qint64 start = changeCount();
    const OwnedProcess owner = startPeerClient(
        {"race", QString::number(targetsDelayMs), QString::number(takeoverDelayMs), "old text", "password"});
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead oldRead(pasteboard());
    QVERIFY(oldRead.wait());
    // Timing decides whether the old text still arrives, so both that and no string are accepted.
    // Anything else fails and is printed.
    QVERIFY2(!oldRead.text() || *oldRead.text() == u"old text",
             qPrintable(oldRead.text().value_or(QString())));
    QTRY_COMPARE(changeCount(), start + 2);
    // Now the password manager is the known owner, and its content must be refused as secret.
    const PendingRead newRead(pasteboard());
    QVERIFY(newRead.wait());
    QCOMPARE(newRead.text(), std::nullopt);
}

void X11TestPasteboard::newerCopyEndsTricklingRead() {
    const qint64 start = changeCount();
    const OwnedProcess owner = startTricklingOwner();
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead older(pasteboard());
    QByteArray output;
    // The main loop hears of the owner's progress while the read goes on.
    QVERIFY(waitForLine(*owner, output, "sent 3"));
    // Bytes have arrived by now, but a partial text must not be handed out.
    QVERIFY(!older.isDone());
    copyWithXclip("newer");
    QTRY_COMPARE(changeCount(), start + 2);
    // Well before the deadline of 10 s: the new owner ends the read, not the time it took.
    QVERIFY(older.wait(5000));
    QCOMPARE(older.text(), std::nullopt);
    const PendingRead newer(pasteboard());
    QVERIFY(newer.wait());
    QCOMPARE(newer.text(), QStringLiteral("newer"));
}

// A pasteboard runs one read at a time: a second one ends the first, whose handler still gets its
// call, with no string.
void X11TestPasteboard::newerReadCancelsRunningOne() {
    const qint64 start = changeCount();
    const OwnedProcess owner = startTricklingOwner();
    QTRY_COMPARE(changeCount(), start + 1);
    const PendingRead first(pasteboard());
    QByteArray output;
    QVERIFY(waitForLine(*owner, output, "sent 1"));
    const PendingRead second(pasteboard());
    QVERIFY(first.wait(5000));
    QCOMPARE(first.text(), std::nullopt);
    // The owner is still busy with the first transfer and does not answer the second read.
    QVERIFY(second.wait());
    QCOMPARE(second.text(), std::nullopt);
    // Lets a call that is still queued run, so that a handler called twice is caught below.
    QCoreApplication::processEvents();
    QCOMPARE(first.calls(), 1);
    QCOMPARE(second.calls(), 1);
}

void X11TestPasteboard::tricklingOwnerIsCutOffAtDeadline() {
    // Only the deadline is shortened. The pauses of 200 ms stay within the silence limit, so the
    // total time has to be what ends the read.
    X11Pasteboard pasteboard(m_session, {.deadline = 1500ms});
    const qint64 start = pasteboard.changeCount();
    const OwnedProcess owner = startTricklingOwner();
    QTRY_COMPARE(pasteboard.changeCount(), start + 1);
    const PendingRead read(pasteboard);
    QByteArray output;
    QVERIFY(waitForLine(*owner, output, "sent 2"));
    QVERIFY(!read.isDone());
    QVERIFY(read.wait());
    QCOMPARE(read.text(), std::nullopt);
}

void X11TestPasteboard::destroyingDuringReadReturnsAtOnce() {
    // An owner that never answers, and a silence limit that outlasts the deadline of 10 s.
    auto pasteboard = std::make_unique<X11Pasteboard>(m_session, SelectionReader::Limits{.silence = 60s});
    const qint64 start = pasteboard->changeCount();
    const OwnedProcess owner = startPeerClient({"hang"});
    QTRY_COMPARE(pasteboard->changeCount(), start + 1);
    bool handled = false;
    pasteboard->readString([&handled](const std::optional<QString>&) { handled = true; });
    QByteArray output;
    // Makes sure that the request is under way, so the destructor really meets a running read.
    QVERIFY(waitForLine(*owner, output, "asked"));
    QElapsedTimer elapsed;
    elapsed.start();
    pasteboard.reset();
    // Two seconds lie well below both the deadline of 10 s and the silence limit of 60 s, so a
    // destructor that waits for the read to end fails here.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    // Gives a call that was queued before the destruction its chance to run; the handler must stay
    // silent even then.
    QCoreApplication::processEvents();
    QVERIFY(!handled);
}

// One row must be refused by its announced size, 314572800 bytes against a ceiling of 268435456.
// The other announces too little, so the bytes received have to be counted: 40 chunks of 65536
// make 2621440 against 1048576.
void X11TestPasteboard::tooLargeTextIsNotRead_data() {
    QTest::addColumn<int>("maximumMiB");
    QTest::addColumn<QStringList>("owner");
    // Announces 300 MiB and would send the first byte only after 100 s.
    QTest::newRow("announced above the ceiling")
        << 256 << QStringList{"slow-incr", "1", "1", "100000", "x", "314572800"};
    // Announces a single byte and sends 2.5 MiB.
    QTest::newRow("sent past the ceiling") << 1 << QStringList{"slow-incr", "40", "65536", "0", "x", "1"};
}

void X11TestPasteboard::tooLargeTextIsNotRead() {
    QFETCH(int, maximumMiB);
    QFETCH(QStringList, owner);
    // Shifting by 20 turns MiB into bytes; the conversion to qsizetype comes first, so the shift
    // is done in that type.
    X11Pasteboard pasteboard(m_session, {.maximumBytes = qsizetype(maximumMiB) << 20});
    const qint64 start = pasteboard.changeCount();
    const OwnedProcess peer = startPeerClient(owner);
    QTRY_COMPARE(pasteboard.changeCount(), start + 1);
    // Started just before the read, so that messages from the setup stay out of the comparison.
    StderrCapture errors;
    const PendingRead read(pasteboard);
    QVERIFY(read.wait());
    QCOMPARE(read.text(), std::nullopt);
    // A read that merely timed out would also give no string; the message tells the two apart. The
    // exact match also requires that it is printed once and alone.
    QCOMPARE(errors.text(), "Tavrel: a copied text of more than " + QByteArray::number(maximumMiB) +
                                " MiB was not recorded\n");
}

QTEST_MAIN(X11TestPasteboard)
#include "X11TestPasteboard.moc"
