#include "model/UnicodeText.h"

#include <QTest>

class TestUnicodeText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void canonicalEquality_data();
    void canonicalEquality();
    void blankTexts_data();
    void blankTexts();
    void trimming();
    void upperCasing_data();
    void upperCasing();
    void nfcSharesTextAlreadyInNfc();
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
    QTest::newRow("combining marks reordered") << u"a\u0323\u0302"_qs << u"a\u0302\u0323"_qs << true;
    QTest::newRow("Angstrom sign and A ring") << u"\u212b"_qs << u"\u00c5"_qs << true;
    QTest::newRow("compatibility is not canonical") << u"\ufb01"_qs << u"fi"_qs << false;
    QTest::newRow("case differs") << u"a"_qs << u"A"_qs << false;
    QTest::newRow("whitespace differs") << u"a"_qs << u" a"_qs << false;
    QTest::newRow("empty and empty") << QString() << u""_qs << true;
    QTest::newRow("identical lone surrogate") << QString(QChar(0xd800)) << QString(QChar(0xd800)) << true;
}

void TestUnicodeText::canonicalEquality() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(UnicodeText::canonicallyEqual(a, b), equal);
    QCOMPARE(UnicodeText::canonicallyEqual(b, a), equal);
}

void TestUnicodeText::blankTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces tabs newlines") << u" \t\n\r\u000b\u000c "_qs << true;
    QTest::newRow("next line") << u"\u0085"_qs << true;
    QTest::newRow("line and paragraph separators") << u"\u2028\u2029"_qs << true;
    QTest::newRow("no-break and ideographic spaces") << u"\u00a0\u3000\u2009"_qs << true;
    QTest::newRow("zero width space is a format character") << u"\u200b"_qs << false;
    QTest::newRow("letter among spaces") << u"  a  "_qs << false;
    QTest::newRow("lone surrogate") << QString(QChar(0xdc00)) << false;
}

void TestUnicodeText::blankTexts() {
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(UnicodeText::isBlank(text), blank);
    QCOMPARE(UnicodeText::trimmed(text).isEmpty(), blank);
}

void TestUnicodeText::trimming() {
    QCOMPARE(UnicodeText::trimmed(u"\u2028\u0085 a b\u00a0\n"_qs), u"a b"_qs);
    QCOMPARE(UnicodeText::trimmed(u"a"_qs), u"a"_qs);
}

void TestUnicodeText::upperCasing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("ascii") << u"space"_qs << u"SPACE"_qs;
    QTest::newRow("sharp s lengthens") << u"\u00df"_qs << u"SS"_qs;
    QTest::newRow("ligature lengthens") << u"\ufb01"_qs << u"FI"_qs;
    QTest::newRow("dotless i stays Turkish-free") << u"i"_qs << u"I"_qs;
    QTest::newRow("greek") << u"\u03c9"_qs << u"\u03a9"_qs;
    QTest::newRow("outside the BMP") << u"\U00010428"_qs << u"\U00010400"_qs;
    QTest::newRow("hyphen unchanged") << u"-"_qs << u"-"_qs;
}

void TestUnicodeText::upperCasing() {
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(UnicodeText::upperCased(text), upper);
}

void TestUnicodeText::nfcSharesTextAlreadyInNfc() {
    const QString text = u"d\u00e9j\u00e0 vu"_qs;
    QCOMPARE(UnicodeText::nfc(text).constData(), text.constData());
    QCOMPARE(UnicodeText::nfc(u"de\u0301ja\u0300 vu"_qs), text);
}

void TestUnicodeText::loneSurrogatesBecomeReplacementCharacters() {
    const QString text = QString(QChar(0xd800)) + u"a\U0001F600b"_qs + QChar(0xdc00);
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
    QTest::newRow("leading U+FEFF is kept") << QByteArray("\xef\xbb\xbfx") << true << u"\ufeffx"_qs;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true << u"\U0001F600"_qs;
    QTest::newRow("truncated sequence") << QByteArray("a\xc3") << false << QString();
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << QString();
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false << QString();
    QTest::newRow("stray continuation") << QByteArray("\x80") << false << QString();
}

void TestUnicodeText::strictUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const std::optional<QString> decoded = UnicodeText::fromStrictUtf8(bytes);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, text);
}

QTEST_GUILESS_MAIN(TestUnicodeText)
#include "TestUnicodeText.moc"
