#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace X11TestSupport;

class X11TestPasteboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { settle(); }
    void countsEveryForeignCopyOnce();
    void countsOwnWriteAtOnceAndOnlyOnce();
    void ownWriteIsServedToOthers();
    void readsForeignText_data();
    void readsForeignText();
    void readsOnlyPlainTextThatIsNotSecret_data();
    void readsOnlyPlainTextThatIsNotSecret();
    void contentWithoutTextHasNoString();
    void hungOwnerGivesNoString();
    void slowTransferArrivesWhileOwnerKeepsGoing();
    void charactersCutBetweenChunksArriveWhole_data();
    void charactersCutBetweenChunksArriveWhole();
    void foreignCopyReplacesOwnText();
    void clearContentsGivesUpOwnText();

private:
    Pasteboard& pasteboard() { return *m_platform->pasteboard; }
    // Lets every notification that is on its way arrive (also the loss of the last owner).
    void settle() { QTest::qWait(300); }

    std::unique_ptr<Platform> m_platform;
    int m_changesTold = 0;
};

void X11TestPasteboard::initTestCase() {
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->pasteboard);
    QVERIFY(pasteboard().observeChanges([this] { ++m_changesTold; }));
}

void X11TestPasteboard::countsEveryForeignCopyOnce() {
    const qint64 start = pasteboard().changeCount();
    const int told = m_changesTold;
    copyWithXclip("same text");
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(m_changesTold, told + 1);
    copyWithXclip("same text");
    QTRY_COMPARE(pasteboard().changeCount(), start + 2);
    settle();
    QCOMPARE(pasteboard().changeCount(), start + 2);
    QCOMPARE(m_changesTold, told + 2);
}

void X11TestPasteboard::countsOwnWriteAtOnceAndOnlyOnce() {
    const qint64 start = pasteboard().changeCount();
    const int told = m_changesTold;
    pasteboard().setString(QStringLiteral("own text"));
    QCOMPARE(pasteboard().changeCount(), start + 1);
    pasteboard().setString(QStringLiteral("own text"));
    QCOMPARE(pasteboard().changeCount(), start + 2);
    settle();
    QCOMPARE(pasteboard().changeCount(), start + 2);
    // Only other programs' changes are news to the monitor.
    QCOMPARE(m_changesTold, told);
    QCOMPARE(pasteboard().string(), QStringLiteral("own text"));
}

void X11TestPasteboard::ownWriteIsServedToOthers() {
    const QString text = QStringLiteral("Grüße, 世界 👋");
    pasteboard().setString(text);
    QCOMPARE(QString::fromUtf8(run("xclip", {"-selection", "clipboard", "-o"})), text);
}

void X11TestPasteboard::readsForeignText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ascii") << QByteArray("plain words");
    QTest::newRow("utf-8") << QStringLiteral("Grüße\n世界 👋\tend").toUtf8();
    // Far above what one property holds: the owner sends it incrementally.
    QByteArray large;
    for (int line = 0; large.size() < 6 * 1024 * 1024; ++line)
        large += "line " + QByteArray::number(line) + " of a large text copied at once\n";
    QTest::newRow("6 MiB, incremental") << large;
}

void X11TestPasteboard::readsForeignText() {
    QFETCH(QByteArray, text);
    const qint64 start = pasteboard().changeCount();
    copyWithXclip(text);
    QTRY_VERIFY(pasteboard().changeCount() > start);
    const std::optional<QString> read = pasteboard().string();
    QVERIFY(read);
    QCOMPARE(read->toUtf8(), text);
}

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
    const qint64 start = pasteboard().changeCount();
    const OwnedProcess owner = startPeerClient(QStringList{"offer"} + offers);
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), expected);
}

void X11TestPasteboard::contentWithoutTextHasNoString() {
    const qint64 start = pasteboard().changeCount();
    copyWithXclip(QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("image/png"));
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), std::nullopt);
}

void X11TestPasteboard::hungOwnerGivesNoString() {
    const qint64 start = pasteboard().changeCount();
    const OwnedProcess owner = startPeerClient({"hang"});
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(pasteboard().string(), std::nullopt);
    // The alternative to giving up is hanging for good, so a generous bound is enough here.
    QVERIFY(elapsed.elapsed() < 3000);
}

void X11TestPasteboard::slowTransferArrivesWhileOwnerKeepsGoing() {
    const qint64 start = pasteboard().changeCount();
    // 8 chunks, one every 200 ms: longer in total than the owner may be silent.
    const OwnedProcess owner = startPeerClient({"slow-incr", "8", "1000", "200"});
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), QString(8000, 'x'));
}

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
    const qint64 start = pasteboard().changeCount();
    const OwnedProcess peer = startPeerClient(owner);
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), text);
}

void X11TestPasteboard::foreignCopyReplacesOwnText() {
    pasteboard().setString(QStringLiteral("mine"));
    const qint64 start = pasteboard().changeCount();
    copyWithXclip("theirs");
    QTRY_COMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), QStringLiteral("theirs"));
}

void X11TestPasteboard::clearContentsGivesUpOwnText() {
    pasteboard().setString(QStringLiteral("to be cleared"));
    const qint64 start = pasteboard().changeCount();
    pasteboard().clearContents();
    QCOMPARE(pasteboard().changeCount(), start + 1);
    settle();
    QCOMPARE(pasteboard().changeCount(), start + 1);
    QCOMPARE(pasteboard().string(), std::nullopt);
}

QTEST_MAIN(X11TestPasteboard)
#include "X11TestPasteboard.moc"
