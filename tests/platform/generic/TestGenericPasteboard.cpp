/*
 * Checks GenericPasteboard on the application's real clipboard, which the cases also write
 * directly to play another application. Each case starts from an emptied clipboard, notes the
 * change count and compares later counts with it, because only the difference matters. Reads
 * answer through a callback on a later event loop turn, and the helper read turns that into a
 * plain return value.
 */
#include "platform/generic/GenericPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

class TestGenericPasteboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void otherApplicationsCopiesCountOnce();
    void ownWritesCountOnceAndAtOnce();
    void contentWithoutPlainTextHasNoString_data();
    void contentWithoutPlainTextHasNoString();

private:
    static QClipboard& clipboard() { return *QGuiApplication::clipboard(); }
    static std::optional<QString> read(GenericPasteboard& pasteboard);
};

// The outer optional tells whether the callback ran, the inner one whether the clipboard had a
// string. A call that answers too early or not at all returns a text that matches no expectation,
// so the comparison in the case fails and shows which it was.
std::optional<QString> TestGenericPasteboard::read(GenericPasteboard& pasteboard) {
    std::optional<std::optional<QString>> answer;
    pasteboard.readString([&answer](std::optional<QString> text) { answer = std::move(text); });
    // Handed over on a later turn, never inside the call.
    if (answer)
        return QStringLiteral("answered at once");
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }))
        return QStringLiteral("no answer");
    return *answer;
}

void TestGenericPasteboard::init() {
    clipboard().clear();
}

void TestGenericPasteboard::otherApplicationsCopiesCountOnce() {
    GenericPasteboard pasteboard(clipboard());
    int told = 0;
    QVERIFY(pasteboard.observeChanges([&told] { ++told; }));
    const qint64 start = pasteboard.changeCount();
    clipboard().setText(QStringLiteral("from elsewhere"));
    QCOMPARE(pasteboard.changeCount(), start + 1);
    QCOMPARE(read(pasteboard), QStringLiteral("from elsewhere"));
    // The same text again is a new copy, so changes cannot be detected by comparing contents.
    clipboard().setText(QStringLiteral("from elsewhere"));
    QCOMPARE(pasteboard.changeCount(), start + 2);
    QCOMPARE(told, 2);
}

void TestGenericPasteboard::ownWritesCountOnceAndAtOnce() {
    GenericPasteboard pasteboard(clipboard());
    int told = 0;
    QVERIFY(pasteboard.observeChanges([&told] { ++told; }));
    const qint64 start = pasteboard.changeCount();
    pasteboard.setString(QStringLiteral("ours"));
    QCOMPARE(pasteboard.changeCount(), start + 1);
    QCOMPARE(read(pasteboard), QStringLiteral("ours"));
    // Lets a clipboard notification still waiting in the queue arrive, which must not count the
    // write a second time.
    QCoreApplication::processEvents();
    QCOMPARE(pasteboard.changeCount(), start + 1);
    // Observers hear of copies made elsewhere, not of the pasteboard's own writes.
    QCOMPARE(told, 0);
}

void TestGenericPasteboard::contentWithoutPlainTextHasNoString_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("withText");
    QTest::newRow("an image alone") << "image/png" << QByteArray("\x89PNG") << false;
    // This row does carry plain text; the hint beside it must be enough to keep the text from
    // being read.
    QTest::newRow("a password manager's secret")
        << "x-kde-passwordManagerHint" << QByteArray("secret") << true;
}

void TestGenericPasteboard::contentWithoutPlainTextHasNoString() {
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, withText);
    GenericPasteboard pasteboard(clipboard());
    const qint64 start = pasteboard.changeCount();
    auto* content = new QMimeData;
    content->setData(type, data);
    if (withText)
        content->setText(QStringLiteral("hunter2"));
    // The clipboard takes ownership of the content, so it is not deleted here.
    clipboard().setMimeData(content);
    QCOMPARE(pasteboard.changeCount(), start + 1);
    // Expects no string at all, which is not the same as an empty one.
    QCOMPARE(read(pasteboard), std::nullopt);
}

// The clipboard belongs to QGuiApplication, so a core application would not do.
QTEST_MAIN(TestGenericPasteboard)
#include "TestGenericPasteboard.moc"
