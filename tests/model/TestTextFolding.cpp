/*
 * Checks that a search finds text written with variant characters, such as ligatures, accents or
 * full-width letters, and marks the right part of the original. Each row gives a text, the typed
 * word and the pieces expected to be marked. The typed word is folded first and then looked up,
 * and the ranges that come back are cut out of the unfolded text. A last test runs the folding
 * twice over all of Unicode.
 */
#include "model/TextFolding.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTextFolding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedWordsFindTheirVariants_data();
    void typedWordsFindTheirVariants();
    void aFoldedTextFoldsToItself();
};

void TestTextFolding::typedWordsFindTheirVariants_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("sharp s") << u"Die Straße"_s << u"strasse"_s << QStringList{u"Straße"_s};
    // The sharp s folds to two letters, and a match that covers just one of them must still mark
    // the whole character, as half of it cannot be shown.
    QTest::newRow("a match that ends inside a sharp s")
        << u"Die Straße"_s << u"stras"_s << QStringList{u"Straß"_s};
    QTest::newRow("a match that starts inside a sharp s")
        << u"Die Straße"_s << u"se"_s << QStringList{u"ße"_s};
    QTest::newRow("ligature") << u"ein ﬁle"_s << u"file"_s << QStringList{u"ﬁle"_s};
    QTest::newRow("three-letter ligature") << u"the oﬃce"_s << u"OFFICE"_s << QStringList{u"oﬃce"_s};
    QTest::newRow("full width") << u"ＡＢＣ１２３"_s << u"abc"_s << QStringList{u"ＡＢＣ"_s};
    // Each occurrence gets its own range, in text order.
    QTest::newRow("superscript") << u"x² + y²"_s << u"2"_s << QStringList{u"²"_s, u"²"_s};
    QTest::newRow("roman numeral") << u"Louis Ⅻ"_s << u"xii"_s << QStringList{u"Ⅻ"_s};
    // Each of these letters takes two UTF-16 units, so the range must be 6 units long for three
    // letters.
    QTest::newRow("mathematical letters, outside the BMP") << u"𝐀𝐁𝐂 𝐝"_s << u"abc"_s << QStringList{u"𝐀𝐁𝐂"_s};
    QTest::newRow("accent") << u"Crème brûlée"_s << u"creme"_s << QStringList{u"Crème"_s};
    QTest::newRow("typed with the variant") << u"Strasse"_s << u"STRAßE"_s << QStringList{u"Strasse"_s};
    QTest::newRow("CJK untouched") << u"東京タワー"_s << u"タワー"_s << QStringList{u"タワー"_s};
    QTest::newRow("Hangul syllables kept whole") << u"한국어"_s << u"국"_s << QStringList{u"국"_s};
    // Syllables are not split by the folding, so a single consonant does not match inside one.
    QTest::newRow("Hangul not found by its jamo") << u"한국어"_s << u"ㄱ"_s << QStringList();
    QTest::newRow("emoji untouched") << u"a 😀 b"_s << u"😀"_s << QStringList{u"😀"_s};
    QTest::newRow("marks alone") << u"\u0301\u0308\u20DD"_s << u"a"_s << QStringList();
}

void TestTextFolding::typedWordsFindTheirVariants() {
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QStringList, marked);
    QStringList shown;
    // Ranges count positions in the original text, not in the folded one, which may be longer.
    for (const TextFolding::Range& range : TextFolding::occurrences(text, {TextFolding::folded(typed)}))
        shown << text.mid(range.start, range.length);
    QCOMPARE(shown, marked);
}

void TestTextFolding::aFoldedTextFoldsToItself() {
    // The typed words and the texts are folded alike: a folding must not leave work for a second one.
    QString all;
    for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        // A surrogate is no character by itself, and two in a row could join into a pair.
        if (!QChar::isSurrogate(codePoint))
            all += QStringView(QChar::fromUcs4(codePoint));
    }
    // Folding everything as one string also covers effects between neighbouring characters.
    const QString once = TextFolding::folded(all);
    QCOMPARE(TextFolding::folded(once), once);
}

QTEST_MAIN(TestTextFolding)
#include "TestTextFolding.moc"
