/*
 * Checks the Unicode helpers: canonical equality and decomposition, the quick test that rules
 * equality out, blank and trimmed texts, upper-casing and strict UTF-8 conversion. Most tests run
 * over rows of hand-picked texts. Decomposition is also compared with Qt's own normalization for
 * every code point, and equality with it on random texts from a fixed seed. The long rows exist
 * because long texts are compared in pieces, so differences, mark runs and surrogate pairs are
 * placed far in or across a likely border.
 */
#include "model/UnicodeText.h"

#include <QRandomGenerator>
#include <QTest>

#include <string>

class TestUnicodeText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void canonicalEquality_data();
    void canonicalEquality();
    void decompositionMatchesQtForEveryCodePoint();
    void equalityMatchesQtOnRandomTexts();
    void differencesSeenWithoutDecomposing_data();
    void differencesSeenWithoutDecomposing();
    void decompositionsOfTexts_data();
    void decompositionsOfTexts();
    void blankTexts_data();
    void blankTexts();
    void trimming();
    void upperCasing_data();
    void upperCasing();
    void loneSurrogatesBecomeReplacementCharacters();
    void strictUtf8_data();
    void strictUtf8();
};

void TestUnicodeText::canonicalEquality_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("identical") << u"abc"_qs << u"abc"_qs << true;
    QTest::newRow("precomposed and combining") << u"caf\u00e9"_qs << u"cafe\u0301"_qs << true;
    // Decomposing gives a, U+0301, U+0316. The mark below has class 220 and the one above class
    // 230, so sorting puts U+0316 first and both sides agree.
    QTest::newRow("precomposed letter and reordered marks")
        << u"\u00e1\u0316x"_qs << u"a\u0316\u0301x"_qs << true;
    QTest::newRow("combining marks reordered") << u"a\u0323\u0302"_qs << u"a\u0302\u0323"_qs << true;
    QTest::newRow("long run of alternating classes")
        << u"a\u0301\u0316\u0301\u0316\u0301\u0316"_qs << u"a\u0316\u0316\u0316\u0301\u0301\u0301"_qs << true;
    // Both marks have class 230, and marks of one class keep their order because it changes how
    // they stack.
    QTest::newRow("same class swapped") << u"a\u0301\u0300"_qs << u"a\u0300\u0301"_qs << false;
    // Sorting moves U+0316 to the front of both, which leaves U+0301 U+0300 against U+0300 U+0301.
    QTest::newRow("same class kept in order among others")
        << u"a\u0301\u0316\u0300"_qs << u"a\u0300\u0316\u0301"_qs << false;
    // Longer than the few marks that a sort handles by insertion, which happens to be stable.
    const QString longRun = u"a"_qs + u"\u0301\u0316\u0300"_qs.repeated(20);
    // The 60 marks sort to twenty U+0316 followed by the other forty in their old order, so the
    // sort has to be stable.
    QTest::newRow("long run sorted by class")
        << longRun << u"a"_qs + u"\u0316"_qs.repeated(20) + u"\u0301\u0300"_qs.repeated(20) << true;
    QTest::newRow("long run with one class reordered")
        << longRun << u"a"_qs + u"\u0316"_qs.repeated(20) + u"\u0300\u0301"_qs.repeated(20) << false;
    // Sorting stops at the letter b, so a mark stays with its own base letter.
    QTest::newRow("marks never cross a starter") << u"a\u0301b\u0316"_qs << u"a\u0316b\u0301"_qs << false;
    // The Angstrom sign decomposes to U+00C5, which decomposes again to A and U+030A; one step
    // alone would not be enough.
    QTest::newRow("Angstrom sign and A ring") << u"\u212b"_qs << u"\u00c5"_qs << true;
    QTest::newRow("Angstrom sign and A with ring mark") << u"\u212b"_qs << u"A\u030a"_qs << true;
    QTest::newRow("Ohm sign and omega") << u"\u2126"_qs << u"\u03a9"_qs << true;
    QTest::newRow("Hangul syllable and jamo")
        << u"\ud55c\uae00"_qs << u"\u1112\u1161\u11ab\u1100\u1173\u11af"_qs << true;
    // U+AC00 is a syllable without a final consonant; adding U+11A8 gives the same three jamo as
    // U+AC01.
    QTest::newRow("Hangul LV syllable and trailing jamo") << u"\uac00\u11a8"_qs << u"\uac01"_qs << true;
    QTest::newRow("Hangul syllables differ") << u"\uac00"_qs << u"\uac01"_qs << false;
    QTest::newRow("supplementary decomposition") << u"\U0001d15e"_qs << u"\U0001d157\U0001d165"_qs << true;
    // U+1D160 first gives U+1D15F and U+1D16E, and then U+1D15F gives U+1D158 and U+1D165.
    QTest::newRow("supplementary decomposition in two steps")
        << u"\U0001d160"_qs << u"\U0001d158\U0001d165\U0001d16e"_qs << true;
    QTest::newRow("supplementary marks of one class swapped")
        << u"\U0001d158\U0001d16e\U0001d165"_qs << u"\U0001d160"_qs << false;
    // U+101FD has class 220, so it sorts before U+0301 but keeps its place beside U+0316 in the
    // next row. Classes must be looked up by code point, not by UTF-16 unit.
    QTest::newRow("supplementary and BMP marks reordered")
        << u"a\u0301\U000101fd"_qs << u"a\U000101fd\u0301"_qs << true;
    QTest::newRow("supplementary and BMP marks of one class")
        << u"a\u0316\U000101fd"_qs << u"a\U000101fd\u0316"_qs << false;
    QTest::newRow("compatibility is not canonical") << u"\ufb01"_qs << u"fi"_qs << false;
    QTest::newRow("case differs") << u"a"_qs << u"A"_qs << false;
    QTest::newRow("whitespace differs") << u"a"_qs << u" a"_qs << false;
    QTest::newRow("empty and empty") << QString() << u""_qs << true;
    QTest::newRow("identical lone surrogate") << QString(QChar(0xd800)) << QString(QChar(0xd800)) << true;
    QTest::newRow("lone surrogate after a precomposed letter")
        << u"\u00e9"_qs + QChar(0xd83d) << u"e\u0301"_qs + QChar(0xd83d) << true;
    QTest::newRow("marks reordered after a lone surrogate")
        << QChar(0xdc00) + u"\u0301\u0316"_qs << QChar(0xdc00) + u"\u0316\u0301"_qs << true;
    // The lone high surrogate must not swallow the y after it as if the two were a pair.
    QTest::newRow("precomposed letter after a lone high surrogate")
        << u"x"_qs + QChar(0xd800) + u"y\u0301"_qs << u"x"_qs + QChar(0xd800) + u"\u00fd"_qs << true;
    // Two ill-formed texts may be equal, but a surrogate must not be turned into U+FFFD before
    // comparing.
    QTest::newRow("lone surrogate is no replacement character")
        << QString(QChar(0xd800)) << u"\ufffd"_qs << false;
    // Long texts are compared piece by piece: differences, marks and pairs at every place.
    const QString french = u"D\u00e9j\u00e0 vu, \u00e7a c'est l'\u00e9t\u00e9. "_qs.repeated(500);
    const QString frenchDecomposed = french.normalized(QString::NormalizationForm_D);
    QTest::newRow("precomposed and decomposed French") << french << frenchDecomposed << true;
    QString lastAccentDiffers = frenchDecomposed;
    // Swaps one mark for another of the same class and length, so the texts differ in a single
    // unit close to the end.
    lastAccentDiffers.replace(lastAccentDiffers.lastIndexOf(QChar(0x0301)), 1, QChar(0x0300));
    QTest::newRow("French, the last accent differs") << french << lastAccentDiffers << false;
    const QString korean = u"\ud55c\uad6d\uc5b4 "_qs.repeated(3000);
    QTest::newRow("Hangul syllables and jamo")
        << korean << korean.normalized(QString::NormalizationForm_D) << true;
    QString syllableDiffers = korean;
    // The pattern is 4 units long, so index 9000 is the first syllable of a group, U+D55C. Its
    // replacement also has three jamo, which keeps the decomposed lengths equal and leaves only
    // the content to tell the texts apart.
    syllableDiffers[9000] = QChar(0xac01);
    QTest::newRow("Hangul, one syllable far in differs")
        << korean << syllableDiffers.normalized(QString::NormalizationForm_D) << false;
    QString marks = u"a"_qs;
    QString sortedMarks = u"a"_qs;
    // Alternates 5000 marks of each of two classes after one letter. No starter interrupts them,
    // so the run cannot be cut and sorted in parts.
    for (int i = 0; i < 10000; ++i)
        marks.append(QChar(i % 2 ? 0x0316 : 0x0301));
    sortedMarks += QString(5000, QChar(0x0316)) + QString(5000, QChar(0x0301));
    QTest::newRow("a run of marks longer than a piece") << marks + u"b"_qs << sortedMarks + u"b"_qs << true;
    // The runs are equivalent, so the answer depends on the letter that follows them.
    QTest::newRow("a run of marks, then different letters")
        << marks + u"b"_qs << sortedMarks + u"c"_qs << false;
    // The pair takes units 4095 and 4096, one on each side of a 4096 border. A copy is 4098 units
    // long, so in the repeated text the later pairs sit at other distances from such borders.
    const QString aroundPair = QString(4095, u'a') + u"\U0001d15e\u00e9"_qs;
    QTest::newRow("a decomposing pair where a piece ends")
        << aroundPair.repeated(3) << aroundPair.normalized(QString::NormalizationForm_D).repeated(3) << true;
    // One text runs out while the other still has a mark, so reaching the end of one side is not
    // enough for equality.
    QTest::newRow("one longer by a mark") << frenchDecomposed << frenchDecomposed + QChar(0x0301) << false;
}

void TestUnicodeText::canonicalEquality() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    // Asked both ways round, since the answer must not depend on which text comes first.
    QCOMPARE(UnicodeText::canonicallyEqual(a, b), equal);
    QCOMPARE(UnicodeText::canonicallyEqual(b, a), equal);
}

// Runs through all code points except surrogates, with Qt's normalization as the reference, and
// stops at the first mismatch, naming it in hexadecimal.
void TestUnicodeText::decompositionMatchesQtForEveryCodePoint() {
    // Qt decomposes one step at a time and has no quadratic trouble with a single character.
    for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString text = QString::fromUcs4(&c, 1);
        const QString expected = text.normalized(QString::NormalizationForm_D);
        if (UnicodeText::canonicalDecomposition(text) != expected)
            QFAIL(qPrintable(u"U+"_qs + QString::number(quint32(c), 16)));
    }
}

// Compares both functions with Qt on 5000 pairs of short texts. Every second pair is a text and a
// variant of it, because two independent random texts would seldom be equivalent.
void TestUnicodeText::equalityMatchesQtOnRandomTexts() {
    // Starters that decompose or compose, and marks of several classes, some sharing one.
    const std::u32string alphabet = U"aA\u00e1\u00c5\u212b\u1e69s\u1100\u1161\u11a8\uac00\uac01"
                                    U"\u0301\u0300\u0316\u0323\u0307\u030a\u031b\u0345\U0001d165"
                                    U"\U000101fd\U0001d15e";
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    const auto randomText = [&] {
        std::u32string text;
        // The upper bound is exclusive, so texts have one to five code points.
        for (int length = random.bounded(1, 6); length > 0; --length)
            text += alphabet[random.bounded(qsizetype(alphabet.size()))];
        return QString::fromStdU32String(text);
    };
    // Another form of the text, half the time with two neighbours swapped: still equivalent
    // only when they are marks of different classes.
    const auto variant = [&](const QString& text) {
        const bool composed = random.bounded(2) == 0;
        std::u32string points =
            text.normalized(composed ? QString::NormalizationForm_C : QString::NormalizationForm_D)
                .toStdU32String();
        if (points.size() > 1 && random.bounded(2) == 0) {
            // The index stops at the last but one code point, so i + 1 stays inside the text.
            // Working on UTF-32 keeps a swap from splitting a surrogate pair.
            const auto i = random.bounded(qsizetype(points.size() - 1));
            std::swap(points[i], points[i + 1]);
        }
        return QString::fromStdU32String(points);
    };
    int equalPairs = 0;
    int unequalPairs = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString a = randomText();
        const QString b = i % 2 == 0 ? variant(a) : randomText();
        QCOMPARE(UnicodeText::canonicalDecomposition(a), a.normalized(QString::NormalizationForm_D));
        // Canonically equivalent texts have the same composed form, so this is the reference
        // answer.
        const bool equal =
            a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
        QCOMPARE(UnicodeText::canonicallyEqual(a, b), equal);
        (equal ? equalPairs : unequalPairs) += a != b;
    }
    // Both answers must come up often, or the comparison proves little.
    QVERIFY2(equalPairs >= 500 && unequalPairs >= 500,
             qPrintable(u"%1 equal, %2 unequal"_qs.arg(equalPairs).arg(unequalPairs)));
}

// A false answer means the texts are certainly different; true only means that this quick look
// cannot tell. That is why "different marks" expects true although the texts are not equal.
void TestUnicodeText::differencesSeenWithoutDecomposing_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("mayBeEqual");
    QTest::newRow("different letters") << u"Entry 12"_qs << u"Entry 37"_qs << false;
    QTest::newRow("same accents, then different letters")
        << u"d\u00e9j\u00e0 vu"_qs << u"d\u00e9j\u00e0 bu"_qs << false;
    // The shorter text has nothing that could match the extra mark, so a true prefix is ruled out.
    QTest::newRow("proper prefix") << u"abc"_qs << u"abc\u0301"_qs << false;
    QTest::newRow("different emoji") << u"\U0001f600"_qs << u"\U0001f601"_qs << false;
    QTest::newRow("lone surrogate and its pair") << u"a"_qs + QChar(0xd83d) << u"a\U0001f600"_qs << false;
    // One side has a character that decomposes, so differing units here prove nothing.
    QTest::newRow("precomposed against base letter") << u"caf\u00e9"_qs << u"cafe\u0301"_qs << true;
    QTest::newRow("different marks") << u"a\u0301"_qs << u"a\u0316"_qs << true;
    QTest::newRow("supplementary letters that decompose") << u"x\U0001d15e"_qs << u"x\U0001d15f"_qs << true;
}

void TestUnicodeText::differencesSeenWithoutDecomposing() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, mayBeEqual);
    QCOMPARE(UnicodeText::mayBeCanonicallyEqual(a, b), mayBeEqual);
    QCOMPARE(UnicodeText::mayBeCanonicallyEqual(b, a), mayBeEqual);
}

void TestUnicodeText::decompositionsOfTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decomposition");
    QTest::newRow("ASCII") << u"plain text"_qs << u"plain text"_qs;
    // U+00C0 is the first character with a canonical decomposition. U+00A0 and U+00B4 have only
    // compatibility ones, which must not be applied.
    QTest::newRow("below U+00C0") << u"\u00a0\u00b4\u00bf"_qs << u"\u00a0\u00b4\u00bf"_qs;
    QTest::newRow("already decomposed") << u"de\u0301ja\u0316\u0300"_qs << u"de\u0301ja\u0316\u0300"_qs;
    QTest::newRow("CJK and emoji") << u"\u6f22\u5b57 \U0001f600"_qs << u"\u6f22\u5b57 \U0001f600"_qs;
    QTest::newRow("precomposed") << u"d\u00e9j\u00e0"_qs << u"de\u0301ja\u0300"_qs;
    // Nothing decomposes here, yet the text still changes, because the marks have to be put in
    // class order.
    QTest::newRow("marks out of order") << u"x\u0301\u0316"_qs << u"x\u0316\u0301"_qs;
}

void TestUnicodeText::decompositionsOfTexts() {
    QFETCH(QString, text);
    QFETCH(QString, decomposition);
    QCOMPARE(UnicodeText::canonicalDecomposition(text), decomposition);
}

void TestUnicodeText::blankTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces tabs newlines") << u" \t\n\r\u000b\u000c "_qs << true;
    QTest::newRow("next line") << u"\u0085"_qs << true;
    QTest::newRow("line and paragraph separators") << u"\u2028\u2029"_qs << true;
    QTest::newRow("no-break and ideographic spaces") << u"\u00a0\u3000\u2009"_qs << true;
    // U+200B has the category of a format character and not of a space, so a text made of it is
    // not blank.
    QTest::newRow("zero width space is a format character") << u"\u200b"_qs << false;
    QTest::newRow("letter among spaces") << u"  a  "_qs << false;
    QTest::newRow("lone surrogate") << QString(QChar(0xdc00)) << false;
}

void TestUnicodeText::blankTexts() {
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(UnicodeText::isBlank(text), blank);
    // Ties the two functions together: a text is blank exactly when trimming leaves nothing.
    QCOMPARE(UnicodeText::trimmed(text).isEmpty(), blank);
}

void TestUnicodeText::trimming() {
    // Separators and the no-break space go from both ends, while the space between the letters
    // stays.
    QCOMPARE(UnicodeText::trimmed(u"\u2028\u0085 a b\u00a0\n"_qs), u"a b"_qs);
    QCOMPARE(UnicodeText::trimmed(u"a"_qs), u"a"_qs);
}

void TestUnicodeText::upperCasing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("ascii") << u"space"_qs << u"SPACE"_qs;
    // One character becomes two, so the result cannot be written over the text unit by unit.
    QTest::newRow("sharp s lengthens") << u"\u00df"_qs << u"SS"_qs;
    QTest::newRow("ligature lengthens") << u"\ufb01"_qs << u"FI"_qs;
    QTest::newRow("dotless i stays Turkish-free") << u"i"_qs << u"I"_qs;
    QTest::newRow("greek") << u"\u03c9"_qs << u"\u03a9"_qs;
    // Both letters are surrogate pairs, so casing must work on code points.
    QTest::newRow("outside the BMP") << u"\U00010428"_qs << u"\U00010400"_qs;
    QTest::newRow("hyphen unchanged") << u"-"_qs << u"-"_qs;
}

void TestUnicodeText::upperCasing() {
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(UnicodeText::upperCased(text), upper);
}

void TestUnicodeText::loneSurrogatesBecomeReplacementCharacters() {
    const QString text = QString(QChar(0xd800)) + u"a\U0001F600b"_qs + QChar(0xdc00);
    // EF BF BD is U+FFFD in UTF-8; the valid emoji pair between the lone surrogates stays whole.
    // The literal is split because a hex escape takes all hex digits that follow, so an a or b
    // right after it would be read as part of the escape.
    QCOMPARE(UnicodeText::wellFormedUtf8(text), QByteArray("\xef\xbf\xbd"
                                                           "a\xf0\x9f\x98\x80"
                                                           "b\xef\xbf\xbd"));
    QCOMPARE(UnicodeText::wellFormedUtf8(u"caf\u00e9"_qs), QByteArray("caf\xc3\xa9"));
}

void TestUnicodeText::strictUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("abc") << true << u"abc"_qs;
    // The three bytes of a byte order mark are ordinary text here and must survive decoding.
    QTest::newRow("leading U+FEFF is kept") << QByteArray("\xef\xbb\xbfx") << true << u"\ufeffx"_qs;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true << u"\U0001F600"_qs;
    QTest::newRow("truncated sequence") << QByteArray("a\xc3") << false << QString();
    // C0 AF would spell the slash in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << QString();
    // ED A0 80 would be U+D800, and surrogates have no place in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false << QString();
    QTest::newRow("stray continuation") << QByteArray("\x80") << false << QString();
}

void TestUnicodeText::strictUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    // The optional keeps refused bytes apart from bytes that decode to an empty text.
    const std::optional<QString> decoded = UnicodeText::fromStrictUtf8(bytes);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, text);
}

QTEST_GUILESS_MAIN(TestUnicodeText)
#include "TestUnicodeText.moc"
