/*
 * Fixes the file format of the clipboard history from both sides. The encoding tests compare exact
 * bytes, so member order, escapes and the notation of times cannot drift, and round trips show
 * that texts and times survive. The decoding tests draw three lines: any valid JSON of the right
 * shape is accepted, broken JSON or a wrong shape rejects the whole file, and lone escaped
 * surrogates or numbers outside the double range are mended in place. The last tests bound the
 * nesting depth, so that a hostile file is refused instead of exhausting the stack.
 */
#include "model/HistoryCodec.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestHistoryCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodesCompactlyInMemberOrder();
    void encodesEmptyHistoryAsEmptyArray();
    void writesTheseExactBytes_data();
    void writesTheseExactBytes();
    void timesReadBackAsTheSameDouble_data();
    void timesReadBackAsTheSameDouble();
    void timesKeepTheirNotation_data();
    void timesKeepTheirNotation();
    void textsReadBackUnchanged_data();
    void textsReadBackUnchanged();
    void loneSurrogateStillGivesReadableFile();
    void refusesToEncodeTimeJsonCannotHold();
    void decodesAnyJsonOfTheShape_data();
    void decodesAnyJsonOfTheShape();
    void rejectsWholeFile_data();
    void rejectsWholeFile();
    void mendsSlipsOfOtherWriters_data();
    void mendsSlipsOfOtherWriters();
    void slipsCostNoOtherEntry();
    void deepNestingIsRefusedWithoutCrashing_data();
    void deepNestingIsRefusedWithoutCrashing();
    void extraMembersNestUpToTheLimit();
};

namespace {

// A hundred thousand levels: enough to overflow the stack of a reader that recurses per level.
constexpr int bombDepth = 100000;

// The opening run is followed by an equal closing run, so nested(2) gives "[[]]" and the result is
// balanced at any depth.
QByteArray nested(int depth, char open = '[', char close = ']') {
    return QByteArray(depth, open) + QByteArray(depth, close);
}

// Puts the value in a member the codec does not know, inside an entry that is otherwise valid.
// Whether decoding succeeds then depends on the value alone.
QByteArray withMember(const QByteArray& value) {
    return R"([{"text":"a","createdAt":1,"meta":)" + value + "}]";
}

} // namespace

void TestHistoryCodec::encodesCompactlyInMemberOrder() {
    const QList<ClipboardEntry> entries{{u"new \"one\"\n/\\\t"_qs, 787000000.25}, {u"old"_qs, -1.5}};
    // There is no whitespace between tokens, text comes before createdAt, and the forward slash is
    // left unescaped.
    QCOMPARE(HistoryCodec::encode(entries),
             QByteArray("[{\"text\":\"new \\\"one\\\"\\n/\\\\\\t\",\"createdAt\":787000000.25},"
                        "{\"text\":\"old\",\"createdAt\":-1.5}]"));
}

void TestHistoryCodec::writesTheseExactBytes_data() {
    QTest::addColumn<QList<ClipboardEntry>>("entries");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray longRun(70000, 'a');
    QTest::newRow("every control character")
        << QList<ClipboardEntry>{{u"\u0000\u0001\u0007\b\t\n\u000b\f\r\u001b\u001f"_qs, 1}}
        << QByteArray(R"([{"text":"\u0000\u0001\u0007\b\t\n\u000B\f\r\u001B\u001F","createdAt":1.0}])");
    // DEL is not a control character to JSON, which requires escapes only below U+0020, so it goes
    // out as the raw byte 0x7f.
    QTest::newRow("quote, backslash, slash, DEL")
        << QList<ClipboardEntry>{{u"\"\\/\u007f"_qs, 0.5}}
        << QByteArray("[{\"text\":\"\\\"\\\\/\x7f\",\"createdAt\":0.5}]");
    // Characters beyond ASCII are written as UTF-8, not as escapes. That includes U+2028 and
    // U+FEFF, and the surrogate pair becomes one sequence of four bytes.
    QTest::newRow("beyond ASCII, raw")
        << QList<ClipboardEntry>{{u"é日本\U0001F600\u2028\ufeff"_qs, -3.25e-7}}
        << QByteArray(
               "[{\"text\":\"\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80\xe2\x80\xa8\xef\xbb\xbf\","
               "\"createdAt\":-3.25e-7}]");
    // Each unpaired half becomes one U+FFFD, high or low, even when it is the whole text. The
    // expected literal is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    QTest::newRow("lone surrogates as U+FFFD")
        << QList<ClipboardEntry>{{u"a"_qs + QChar(0xd83d) + u"b"_qs + QChar(0xdc00), 2},
                                 {QString(QChar(0xd800)), 3}}
        << QByteArray("[{\"text\":\"a\xef\xbf\xbd"
                      "b\xef\xbf\xbd\",\"createdAt\":2.0},{\"text\":\"\xef\xbf\xbd\",\"createdAt\":3.0}]");
    // With 65535 letters in front, the high half of the pair sits at index 65535 and the low half
    // at 65536. An encoder that cut the text at 65536 units would see two lone halves and write
    // two U+FFFD. The quote right after the pair checks that escaping resumes at the correct
    // place.
    QTest::newRow("a pair across a long run")
        << QList<ClipboardEntry>{{QString::fromLatin1(longRun.left(65535)) + u"\U0001F600\""_qs +
                                      QString::fromLatin1(longRun),
                                  787000000.123456}}
        << "[{\"text\":\"" + longRun.left(65535) + "\xf0\x9f\x98\x80\\\"" + longRun +
               "\",\"createdAt\":787000000.123456}]";
    // Puts the notations side by side in one array: plain digits up to 1e20, an exponent from
    // 1e21, and a negative zero that keeps its sign.
    QTest::newRow("several entries, times in each notation")
        << QList<ClipboardEntry>{{u"x"_qs, 1e20}, {u"y"_qs, 1e21}, {u"z"_qs, 0.000001}, {u"w"_qs, -0.0}}
        << QByteArray(R"([{"text":"x","createdAt":100000000000000000000.0},{"text":"y","createdAt":1e21},)"
                      R"({"text":"z","createdAt":0.000001},{"text":"w","createdAt":-0.0}])");
}

void TestHistoryCodec::writesTheseExactBytes() {
    QFETCH(QList<ClipboardEntry>, entries);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HistoryCodec::encode(entries), bytes);
}

void TestHistoryCodec::encodesEmptyHistoryAsEmptyArray() {
    QCOMPARE(HistoryCodec::encode({}), QByteArray("[]"));
    // An empty history is a valid result holding an empty list, unlike an empty file, which
    // rejectsWholeFile expects to be refused.
    QCOMPARE(HistoryCodec::decode("[]")->size(), 0);
}

void TestHistoryCodec::timesReadBackAsTheSameDouble_data() {
    QTest::addColumn<double>("time");
    QTest::newRow("now to the microsecond") << 787654321.123456;
    QTest::newRow("a tenth") << 0.1;
    // The nearest double above 0.1 differs only in its last bit, so one digit too few in the file
    // would merge the two.
    QTest::newRow("one ULP above a tenth") << std::nextafter(0.1, 1.0);
    QTest::newRow("needs 17 digits") << 787654321.12345683;
    QTest::newRow("whole") << 5.0;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("before the reference date") << -978307200.000001;
    // The smallest positive double; a reader that flushed such values to zero would lose it.
    QTest::newRow("tiny") << 5e-324;
    QTest::newRow("huge") << 1.7976931348623157e308;
    QTest::newRow("beyond 64-bit integers") << 1e20;
}

void TestHistoryCodec::timesReadBackAsTheSameDouble() {
    QFETCH(double, time);
    const std::optional<QList<ClipboardEntry>> decoded =
        HistoryCodec::decode(HistoryCodec::encode({{u"a"_qs, time}}));
    QVERIFY(decoded);
    // The size is checked first because first() must not be called on an empty list.
    QCOMPARE(decoded->size(), 1);
    // Bit for bit, not QCOMPARE's fuzzy double comparison.
    QVERIFY2(decoded->first().createdAt == time, QByteArray::number(decoded->first().createdAt, 'g', 17));
}

// The file's notation for times, as Tavrel has always written it.
void TestHistoryCodec::timesKeepTheirNotation_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    // A whole number keeps ".0" after it, so a time is recognisable as a floating-point value in
    // the file.
    QTest::newRow("whole") << 5.0 << QByteArray("5.0");
    QTest::newRow("whole with zeros") << 100.0 << QByteArray("100.0");
    QTest::newRow("negative fraction") << -1.5 << QByteArray("-1.5");
    QTest::newRow("a tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("now to the microsecond") << 787654321.123456 << QByteArray("787654321.123456");
    // The fewest digits that read back as the same double are written. For this time 16 are
    // enough, so the final 83 of the source literal comes out as 8.
    QTest::newRow("needs 16 digits") << 787654321.12345683 << QByteArray("787654321.1234568");
    QTest::newRow("before the reference date") << -978307200.000001 << QByteArray("-978307200.000001");
    QTest::newRow("21 digits") << 1e20 << QByteArray("100000000000000000000.0");
    // Only 17 digits are needed to identify this double, 12345678901234568, and the remaining four
    // places are filled with zeros to reach 21 digits.
    QTest::newRow("21 digits, rounded") << 123456789012345678901.0 << QByteArray("123456789012345680000.0");
    QTest::newRow("22 digits") << 1e21 << QByteArray("1e21");
    QTest::newRow("22 digits with a fraction") << 1.5e21 << QByteArray("1.5e21");
    QTest::newRow("six places") << 1e-6 << QByteArray("0.000001");
    // The size of the number decides the notation, not the count of decimals: 1.5e-6 is still
    // written out with seven places, while 1e-7 is smaller than 1e-6 and gets an exponent.
    QTest::newRow("seven places") << 1.5e-6 << QByteArray("0.0000015");
    QTest::newRow("below six places") << 1e-7 << QByteArray("1e-7");
    QTest::newRow("below six places with a fraction") << 1.25e-7 << QByteArray("1.25e-7");
    QTest::newRow("tiny") << 5e-324 << QByteArray("5e-324");
    QTest::newRow("huge") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e308");
}

void TestHistoryCodec::timesKeepTheirNotation() {
    QFETCH(double, time);
    QFETCH(QByteArray, text);
    QCOMPARE(HistoryCodec::encode({{u"a"_qs, time}}), R"([{"text":"a","createdAt":)" + text + "}]");
}

void TestHistoryCodec::textsReadBackUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("surrounding whitespace kept") << u"  a\n"_qs;
    QTest::newRow("control characters") << u"\u0000\u0001\u001f\u007f"_qs;
    // The letter and its combining accent stay two characters; composing them would change what
    // the user copied.
    QTest::newRow("not normalized") << u"cafe\u0301"_qs;
    // A byte order mark is skipped at the start of the file only; as the first character of a text
    // it is content and has to stay.
    QTest::newRow("leading U+FEFF") << u"\ufeffx"_qs;
    QTest::newRow("separators") << u"\u2028\u2029\u0085"_qs;
    QTest::newRow("outside the BMP") << u"\U0001F600"_qs;
    QTest::newRow("looks like JSON") << u"[{\"text\":1}]"_qs;
    // After the x, each repeat takes three UTF-16 units: a pair and a quote. The pairs start at 1,
    // 4, 7 and so on, which puts one at index 131071 with its low half at 131072. Work done in
    // slices of a power of two therefore meets a pair split across a cut.
    QTest::newRow("long, pairs and quotes across slices") << u"x"_qs + u"\U0001F600\""_qs.repeated(50000);
}

void TestHistoryCodec::textsReadBackUnchanged() {
    QFETCH(QString, text);
    const std::optional<QList<ClipboardEntry>> decoded =
        HistoryCodec::decode(HistoryCodec::encode({{text, 1}}));
    QVERIFY(decoded);
    QCOMPARE(decoded->first().text, text);
}

void TestHistoryCodec::loneSurrogateStillGivesReadableFile() {
    const QString odd = u"a"_qs + QChar(0xd83d) + u"b"_qs;
    // The lone half comes after a long plain run, so the replacement has to work far into a text
    // as well as near its start.
    const QString longOdd = QString(100000, u'a') + QChar(0xdc00);
    const std::optional<QList<ClipboardEntry>> decoded =
        HistoryCodec::decode(HistoryCodec::encode({{odd, 1}, {u"fine"_qs, 2}, {longOdd, 3}}));
    QVERIFY(decoded);
    QCOMPARE(decoded->at(0).text, u"a\ufffdb"_qs);
    // The entry between the two damaged ones must come through untouched.
    QCOMPARE(decoded->at(1).text, u"fine"_qs);
    QCOMPARE(decoded->at(2).text, QString(100000, u'a') + u"\ufffd"_qs);
}

void TestHistoryCodec::refusesToEncodeTimeJsonCannotHold() {
    // JSON has no form for NaN or infinity. The result is then no bytes at all, which a caller can
    // tell from an empty history, since that is encoded as "[]".
    QVERIFY(HistoryCodec::encode({{u"a"_qs, std::numeric_limits<double>::quiet_NaN()}}).isEmpty());
    QVERIFY(HistoryCodec::encode({{u"a"_qs, std::numeric_limits<double>::infinity()}}).isEmpty());
}

void TestHistoryCodec::decodesAnyJsonOfTheShape_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("createdAt");
    QTest::newRow("whitespace anywhere")
        << QByteArray(" \n[ {\t\"text\" :\r\n\"a\" , \"createdAt\" : 1.5 } ]\n") << u"a"_qs << 1.5;
    QTest::newRow("members reversed") << QByteArray(R"([{"createdAt":2,"text":"b"}])") << u"b"_qs << 2.0;
    QTest::newRow("integer time") << QByteArray(R"([{"text":"a","createdAt":787000000}])") << u"a"_qs
                                  << 787e6;
    QTest::newRow("negative integer time")
        << QByteArray(R"([{"text":"a","createdAt":-3}])") << u"a"_qs << -3.0;
    QTest::newRow("exponent time") << QByteArray(R"([{"text":"a","createdAt":7.87E8}])") << u"a"_qs << 787e6;
    // Zero times any power of ten is zero, so the size of the exponent must not turn the number
    // into an error.
    QTest::newRow("zero with a large exponent")
        << QByteArray(R"([{"text":"a","createdAt":0e202}])") << u"a"_qs << 0.0;
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"([{"text":"a","createdAt":100000000000000000000}])") << u"a"_qs << 1e20;
    // Unknown members are skipped whatever their type. The "text":5 inside id lies deeper than the
    // entry itself, so it must neither replace the entry's text nor count as a text of the wrong
    // type.
    QTest::newRow("extra members of every kind")
        << QByteArray(R"([{"id":{"x":[1,{"text":5}]},"text":"a","n":null,"b":true,"createdAt":1,"s":"z"}])")
        << u"a"_qs << 1.0;
    QTest::newRow("escaped slash and unicode escapes")
        << QByteArray(R"([{"text":"a\/b\u00e9\ud83d\ude00","createdAt":1}])") << u"a/b\u00e9\U0001F600"_qs
        << 1.0;
    // The mark is accepted in this one place, ahead of the array; rejectsWholeFile shows it
    // refused inside.
    QTest::newRow("leading byte order mark")
        << QByteArray("\xef\xbb\xbf[{\"text\":\"a\",\"createdAt\":1}]") << u"a"_qs << 1.0;
    QTest::newRow("escaped member name")
        << QByteArray(R"([{"te\u0078t":"a","createdAt":1}])") << u"a"_qs << 1.0;
}

void TestHistoryCodec::decodesAnyJsonOfTheShape() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(double, createdAt);
    const std::optional<QList<ClipboardEntry>> decoded = HistoryCodec::decode(json);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), 1);
    QCOMPARE(decoded->first().text, text);
    QCOMPARE(decoded->first().createdAt, createdAt);
}

// Each of these gives no list at all, not the entries that could be read. Some are broken JSON,
// the others valid JSON of the wrong shape.
void TestHistoryCodec::rejectsWholeFile_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("truncated") << QByteArray(R"([{"text":"a","createdAt":1})");
    QTest::newRow("object at top") << QByteArray(R"({"text":"a","createdAt":1})");
    // The first entry is complete, yet it is not kept when the second lacks a member.
    QTest::newRow("one element without createdAt")
        << QByteArray(R"([{"text":"a","createdAt":1},{"text":"b"}])");
    QTest::newRow("element without text") << QByteArray(R"([{"createdAt":1}])");
    QTest::newRow("text as number") << QByteArray(R"([{"text":1,"createdAt":1}])");
    QTest::newRow("text null") << QByteArray(R"([{"text":null,"createdAt":1}])");
    QTest::newRow("text as array") << QByteArray(R"([{"text":["a"],"createdAt":1}])");
    QTest::newRow("createdAt as string") << QByteArray(R"([{"text":"a","createdAt":"1"}])");
    QTest::newRow("createdAt as object") << QByteArray(R"([{"text":"a","createdAt":{}}])");
    QTest::newRow("element is a string") << QByteArray(R"(["a"])");
    QTest::newRow("element is an array") << QByteArray(R"([[{"text":"a","createdAt":1}]])");
    QTest::newRow("element is null") << QByteArray(R"([null])");
    QTest::newRow("second value after the array") << QByteArray(R"([] [])");
    // The explicit length of 10 covers the two brackets, the zero byte and seven letters. A reader
    // that stopped at the zero byte would take this for an empty history.
    QTest::newRow("zero byte then garbage") << QByteArray("[]\0garbage", 10);
    QTest::newRow("trailing comma") << QByteArray(R"([{"text":"a","createdAt":1},])");
    QTest::newRow("leading plus") << QByteArray(R"([{"text":"a","createdAt":+1}])");
    QTest::newRow("NaN") << QByteArray(R"([{"text":"a","createdAt":NaN}])");
    QTest::newRow("invalid UTF-8 in text") << QByteArray("[{\"text\":\"\xc3\x28\",\"createdAt\":1}]");
    QTest::newRow("raw UTF-8 of a surrogate") << QByteArray("[{\"text\":\"\xed\xa0\x80\",\"createdAt\":1}]");
    QTest::newRow("broken unicode escape") << QByteArray(R"([{"text":"\ud80g","createdAt":1}])");
    // Both values could be mended one by one, but mending does not excuse the shape: the top level
    // must still be an array.
    QTest::newRow("object at top with slips") << QByteArray(R"({"text":"\ud800","createdAt":1e400})");
    // Digits inside a string are not a number, so they are neither clamped nor converted.
    QTest::newRow("huge time as a string") << QByteArray(R"([{"text":"a","createdAt":"1e400"}])");
    QTest::newRow("leading zero") << QByteArray(R"([{"text":"a","createdAt":01}])");
    QTest::newRow("point without digits") << QByteArray(R"([{"text":"a","createdAt":1.}])");
    QTest::newRow("exponent without digits") << QByteArray(R"([{"text":"a","createdAt":1e}])");
    QTest::newRow("minus alone") << QByteArray(R"([{"text":"a","createdAt":-}])");
    QTest::newRow("raw control character") << QByteArray("[{\"text\":\"a\nb\",\"createdAt\":1}]");
    QTest::newRow("byte order mark inside the array") << QByteArray("[\xef\xbb\xbf]");
}

void TestHistoryCodec::rejectsWholeFile() {
    QFETCH(QByteArray, json);
    QVERIFY(!HistoryCodec::decode(json));
}

void TestHistoryCodec::mendsSlipsOfOtherWriters_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("createdAt");
    const double largest = std::numeric_limits<double>::max();
    // Builds a file with one entry. Both arguments go in as they are, so the text must already be
    // escaped for JSON and the time can be any run of characters.
    const auto entry = [](const char* text, const char* createdAt) {
        return "[{\"text\":\"" + QByteArray(text) + "\",\"createdAt\":" + createdAt + "}]";
    };
    // RapidJSON refuses these times itself; from_chars refuses the ones it lets through.
    QTest::newRow("time beyond the double range") << entry("a", "1e400") << u"a"_qs << largest;
    QTest::newRow("negative time beyond the range") << entry("a", "-1e400") << u"a"_qs << -largest;
    QTest::newRow("time just beyond the range") << entry("a", "1.8e308") << u"a"_qs << largest;
    QTest::newRow("integer of 400 digits") << entry("a", "1" + QByteArray(400, '0')) << u"a"_qs << largest;
    // The digits alone exceed the double range, but the value does not: 1e400 times 1e-100 is
    // 1e300. Clamping has to judge the whole number, not its digits.
    QTest::newRow("huge digits, small exponent")
        << entry("a", "1" + QByteArray(400, '0') + "e-100") << u"a"_qs << 1e300;
    // The reverse case: 400 zeros after the point put the 1 at 1e-401, and the exponent of 500
    // brings it back to 1e99.
    QTest::newRow("tiny digits, huge exponent")
        << entry("a", "0." + QByteArray(400, '0') + "1e500") << u"a"_qs << 1e99;
    // A number too small for a double becomes zero, while one too large becomes the largest double
    // with its sign kept.
    QTest::newRow("time below the smallest double") << entry("a", "1e-400") << u"a"_qs << 0.0;
    QTest::newRow("zero with an exponent beyond the range") << entry("a", "0e400") << u"a"_qs << 0.0;
    // The exponent itself does not fit in 32 bits, so the outcome must not depend on an exponent
    // counter that wraps.
    QTest::newRow("exponent beyond a billion") << entry("a", "1e99999999999999") << u"a"_qs << largest;
    QTest::newRow("escaped lone high surrogate") << entry("a\\ud800b", "1") << u"a\ufffdb"_qs << 1.0;
    QTest::newRow("escaped lone low surrogate") << entry("\\uDC00", "1") << u"\ufffd"_qs << 1.0;
    // The first high half is followed by another high half, so it stands alone and becomes U+FFFD.
    // The second must still pair with the low half after it.
    QTest::newRow("lone high surrogate before a pair")
        << entry("\\ud800\\ud83d\\ude00", "1") << u"\ufffd\U0001F600"_qs << 1.0;
    QTest::newRow("lone surrogate at the end of the file")
        << QByteArray(R"([{"createdAt":1,"text":"\udbff"}])") << u"\ufffd"_qs << 1.0;
    // The JSON holds two backslashes, which stand for one literal backslash, so the ud800 after
    // them is ordinary text. The 1e400 inside the string stays as written too, while the one given
    // as the time is clamped.
    QTest::newRow("escaped backslash before u is no escape")
        << entry("\\\\ud800 1e400", "1e400") << u"\\ud800 1e400"_qs << largest;
    // Members that are skipped must not fail the file either, so slips are tolerated at any place
    // inside them, even in nested values.
    QTest::newRow("slips in an extra member")
        << QByteArray(R"([{"text":"a","x":["\ud800",1e999,{"y":-1e999}],"createdAt":2}])") << u"a"_qs << 2.0;
}

void TestHistoryCodec::mendsSlipsOfOtherWriters() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(double, createdAt);
    const std::optional<QList<ClipboardEntry>> decoded = HistoryCodec::decode(json);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), 1);
    QCOMPARE(decoded->first().text, text);
    QVERIFY2(decoded->first().createdAt == createdAt,
             QByteArray::number(decoded->first().createdAt, 'g', 17));
    // What was mended is written so that it reads back the same.
    QCOMPARE(HistoryCodec::decode(HistoryCodec::encode(*decoded)), decoded);
}

void TestHistoryCodec::slipsCostNoOtherEntry() {
    const QByteArray json = R"([{"text":"first","createdAt":3},{"text":"odd \ud800","createdAt":1e400},)"
                            R"({"text":"last","createdAt":1.5}])";
    // All three entries come back in their order in the file, with only the damaged character and
    // the damaged time of the middle one changed.
    const QList<ClipboardEntry> expected{
        {u"first"_qs, 3}, {u"odd \ufffd"_qs, std::numeric_limits<double>::max()}, {u"last"_qs, 1.5}};
    QCOMPARE(HistoryCodec::decode(json), expected);
}

// The same depth is placed wherever a value can stand, since skipped members and members of the
// wrong type may take different paths through a reader.
void TestHistoryCodec::deepNestingIsRefusedWithoutCrashing_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("the whole file") << nested(bombDepth);
    QTest::newRow("as an element") << "[" + nested(bombDepth) + "]";
    QTest::newRow("as the text") << R"([{"createdAt":1,"text":)" + nested(bombDepth) + "}]";
    QTest::newRow("as the time") << R"([{"text":"a","createdAt":)" + nested(bombDepth) + "}]";
    QTest::newRow("arrays in an extra member") << withMember(nested(bombDepth));
    QByteArray objects;
    // Every level is an object whose only member holds the next one, with a 1 at the centre; as
    // many closing braces follow.
    for (int level = 0; level < bombDepth; ++level)
        objects += R"({"x":)";
    objects += "1" + QByteArray(bombDepth, '}');
    QTest::newRow("objects in an extra member") << withMember(objects);
    // With nothing closing the arrays, a reader that went down first and looked for errors later
    // would pass through all the levels.
    QTest::newRow("never closed, in an extra member") << withMember(QByteArray(bombDepth, '['));
}

void TestHistoryCodec::deepNestingIsRefusedWithoutCrashing() {
    QFETCH(QByteArray, json);
    QVERIFY(!HistoryCodec::decode(json));
}

// Marks the limit from both sides: 500 arrays inside the extra member are accepted and 501 are
// refused. The entry's own object and the outer array are not part of these counts.
void TestHistoryCodec::extraMembersNestUpToTheLimit() {
    const std::optional<QList<ClipboardEntry>> decoded = HistoryCodec::decode(withMember(nested(500)));
    QVERIFY(decoded);
    // The extra parentheses keep the comma inside the braces from being taken as a separator
    // between macro arguments.
    QCOMPARE(*decoded, (QList<ClipboardEntry>{{u"a"_qs, 1}}));
    QVERIFY(!HistoryCodec::decode(withMember(nested(501))));
}

QTEST_GUILESS_MAIN(TestHistoryCodec)
#include "TestHistoryCodec.moc"
