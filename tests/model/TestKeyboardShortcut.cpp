/*
 * Pins down how a shortcut value is shown, stored as JSON, read back, compared and checked for
 * modifiers. Most checks are table-driven: a data function fills rows of input and expected
 * result, and the test body fetches one row at a time. Encoding is checked against exact bytes,
 * then by feeding its output to the decoder, then the decoder alone faces hand-written JSON. The
 * rows share no state, so they can be added or reordered freely.
 */
#include "model/KeyboardShortcut.h"

#include <QTest>

using namespace CarbonModifier;

// Qt Test runs the private slots and pairs each test with its data function by name: title() gets
// its rows from title_data(). Renaming one without the other breaks the pairing, and QFETCH then
// finds no data.
class TestKeyboardShortcut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultShortcut();
    void title_data();
    void title();
    void encodingKeepsMemberOrderAndEscapes();
    void roundTrip_data();
    void roundTrip();
    void decoding_data();
    void decoding();
    void requiredModifiers_data();
    void requiredModifiers();
    void equality_data();
    void equality();
};

void TestKeyboardShortcut::defaultShortcut() {
    const KeyboardShortcut shortcut = KeyboardShortcut::defaultShortcut();
    QCOMPARE(shortcut.keyCode, 9u);
    // 768 is 512 for Shift plus 256 for Command, which the title shows as Super.
    QCOMPARE(shortcut.carbonModifiers, 768u);
    QCOMPARE(shortcut.keyEquivalent, u"V"_qs);
    QCOMPARE(shortcut.title(), u"Shift-Super-V"_qs);
    // Comparing whole bytes fixes the member order too. A QJsonObject would sort its keys and put
    // carbonModifiers first.
    QCOMPARE(shortcut.encoded(), QByteArray(R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V"})"));
}

void TestKeyboardShortcut::title_data() {
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    const quint32 all = cmdKey | shiftKey | optionKey | controlKey;
    QTest::newRow("all four, fixed order") << all << u"a"_qs << u"Control-Alt-Shift-Super-A"_qs;
    QTest::newRow("no modifiers") << 0u << u"V"_qs << u"V"_qs;
    // Each modifier word brings its own hyphen, so the hyphen stays even when no key text follows.
    QTest::newRow("empty key text") << cmdKey << QString() << u"Super-"_qs;
    QTest::newRow("hyphen as key text") << cmdKey << u"-"_qs << u"Super--"_qs;
    QTest::newRow("key name in capitals") << optionKey << u"Space"_qs << u"Alt-SPACE"_qs;
    // Upper-casing can lengthen the text: one sharp s becomes two letters.
    QTest::newRow("sharp s") << controlKey << u"\u00df"_qs << u"Control-SS"_qs;
    QTest::newRow("unknown bit adds no word") << 0x0400u << u"K"_qs << u"K"_qs;
    QTest::newRow("other bits beside known ones") << (0xffff0000u | shiftKey) << u"k"_qs << u"Shift-K"_qs;
}

void TestKeyboardShortcut::title() {
    QFETCH(quint32, modifiers);
    QFETCH(QString, key);
    QFETCH(QString, title);
    // The inner parentheses keep the commas in the braces from splitting the macro's arguments.
    // The key code 49 has no influence on the expected titles.
    QCOMPARE((KeyboardShortcut{49, modifiers, key}.title()), title);
}

void TestKeyboardShortcut::encodingKeepsMemberOrderAndEscapes() {
    // Quote, backslash and newline are escaped, the slash stays plain, and U+00E9 is written as
    // its two raw UTF-8 bytes, C3 A9.
    const KeyboardShortcut shortcut{4294967295u, 0, u"\"\\/\n\u00e9"_qs};
    QCOMPARE(
        shortcut.encoded(),
        QByteArray(
            "{\"keyCode\":4294967295,\"carbonModifiers\":0,\"keyEquivalent\":\"\\\"\\\\/\\n\xc3\xa9\"}"));
    // Half a surrogate pair has no UTF-8 form. It comes back as U+FFFD, so such text does not
    // survive a round trip, but the encoded result can still be decoded.
    const KeyboardShortcut lone{1, 2, QString(QChar(0xd800))};
    QCOMPARE(KeyboardShortcut::decoded(lone.encoded())->keyEquivalent, QString(QChar::ReplacementCharacter));
}

void TestKeyboardShortcut::roundTrip_data() {
    QTest::addColumn<KeyboardShortcut>("shortcut");
    QTest::newRow("default") << KeyboardShortcut::defaultShortcut();
    QTest::newRow("extremes") << KeyboardShortcut{4294967295u, 4294967295u, QString()};
    QTest::newRow("key name") << KeyboardShortcut{49, controlKey | optionKey, u"Space"_qs};
    // U+FEFF opens the key text here, where a reader that took it for a byte order mark would drop
    // it.
    QTest::newRow("non-ASCII and U+FEFF") << KeyboardShortcut{0, 0, u"\ufeff\u00e9\U0001F600"_qs};
    // The decoder rejects a raw zero byte, so this passes only if the encoder writes U+0000 as an
    // escape.
    QTest::newRow("control character") << KeyboardShortcut{0, 0, u"\u0000\u001f"_qs};
}

void TestKeyboardShortcut::roundTrip() {
    QFETCH(KeyboardShortcut, shortcut);
    const std::optional<KeyboardShortcut> decoded = KeyboardShortcut::decoded(shortcut.encoded());
    QVERIFY(decoded);
    // The fields are compared one by one because == treats canonically equal key texts as the same
    // and would hide a change in their code points.
    QCOMPARE(decoded->keyCode, shortcut.keyCode);
    QCOMPARE(decoded->carbonModifiers, shortcut.carbonModifiers);
    QCOMPARE(decoded->keyEquivalent, shortcut.keyEquivalent);
}

void TestKeyboardShortcut::decoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("keyCode");
    auto accept = [](const char* name, const char* json, quint32 keyCode) {
        QTest::newRow(name) << QByteArray(json) << true << keyCode;
    };
    // Taking a QByteArray lets rows carry zero bytes, which a plain C string would cut short. The
    // key code 0 is a filler that decoding() does not compare for rejected rows.
    auto reject = [](const char* name, const QByteArray& json) {
        QTest::newRow(name) << json << false << 0u;
    };
    accept("members in another order", R"({"keyEquivalent":"V","carbonModifiers":768,"keyCode":9})", 9);
    accept("extra member",
           R"({"keyCode":9,"extra":[1,{"a":null}],"carbonModifiers":768,"keyEquivalent":"V"})", 9);
    accept("whitespace", " {\n\t\"keyCode\" : 9 , \"carbonModifiers\":768,\"keyEquivalent\":\"V\"}\r\n", 9);
    // A number that holds a whole value is a whole number, however it is written.
    accept("9.0", R"({"keyCode":9.0,"carbonModifiers":768,"keyEquivalent":"V"})", 9);
    accept("1e3", R"({"keyCode":1e3,"carbonModifiers":768,"keyEquivalent":"V"})", 1000);
    accept("largest", R"({"keyCode":4294967295,"carbonModifiers":768,"keyEquivalent":"V"})", 4294967295u);
    accept("largest written as fraction",
           R"({"keyCode":4294967295.0,"carbonModifiers":0,"keyEquivalent":""})", 4294967295u);
    // Zero stays zero whatever the exponent, so the range has to be judged by the value and not by
    // the size of the exponent.
    accept("zero with a large exponent", R"({"keyCode":0e202,"carbonModifiers":768,"keyEquivalent":"V"})", 0);
    accept("minus zero", R"({"keyCode":-0,"carbonModifiers":768,"keyEquivalent":"V"})", 0);
    reject("missing keyEquivalent", R"({"keyCode":9,"carbonModifiers":768})");
    reject("missing keyCode", R"({"carbonModifiers":768,"keyEquivalent":"V"})");
    reject("missing carbonModifiers", R"({"keyCode":9,"keyEquivalent":"V"})");
    reject("keyCode -1", R"({"keyCode":-1,"carbonModifiers":768,"keyEquivalent":"V"})");
    // One past the largest quint32: a plain narrowing to 32 bits would wrap it to 0 and accept it.
    reject("keyCode 4294967296", R"({"keyCode":4294967296,"carbonModifiers":768,"keyEquivalent":"V"})");
    reject("keyCode 4294967296.0", R"({"keyCode":4294967296.0,"carbonModifiers":768,"keyEquivalent":"V"})");
    // Dropping the fraction would turn 1.5 into 1, so a fractional value must fail instead of
    // being rounded.
    reject("keyCode 1.5", R"({"keyCode":1.5,"carbonModifiers":768,"keyEquivalent":"V"})");
    reject("keyCode 1e-3", R"({"keyCode":1e-3,"carbonModifiers":768,"keyEquivalent":"V"})");
    reject("keyCode as string", R"({"keyCode":"9","carbonModifiers":768,"keyEquivalent":"V"})");
    reject("keyCode null", R"({"keyCode":null,"carbonModifiers":768,"keyEquivalent":"V"})");
    reject("modifiers true", R"({"keyCode":9,"carbonModifiers":true,"keyEquivalent":"V"})");
    reject("modifiers huge", R"({"keyCode":9,"carbonModifiers":1e300,"keyEquivalent":"V"})");
    reject("keyEquivalent number", R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":86})");
    reject("array", R"([9,768,"V"])");
    reject("trailing garbage", R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V"}x)");
    reject("truncated", R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V")");
    reject("invalid UTF-8", QByteArray("{\"keyCode\":9,\"carbonModifiers\":768,\"keyEquivalent\":\"\xff\"}"));
    // In a raw literal the backslash reaches the decoder as it stands, so this tests the
    // six-character escape, not an encoded character.
    reject("lone surrogate escape", R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"\ud800"})");
    reject("empty", QByteArray());
    // Far deeper than the stack would hold one level of recursion each.
    constexpr qsizetype depth = 1'000'000;
    reject("nested arrays", QByteArray(depth, '[') + QByteArray(depth, ']'));
    reject("nested objects", QByteArray(R"({"a":)").repeated(depth) + QByteArray(depth, '}'));
    reject("nested without end", QByteArray(depth, '['));
    // Depth alone is no ground for rejection: an unknown member a million arrays deep must be
    // skipped and the shortcut still read.
    QTest::newRow("nested extra member")
        << QByteArray(R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V","extra":)") +
               QByteArray(depth, '[') + QByteArray(depth, ']') + "}"
        << true << 9u;
    // A zero byte ends the text for the reader; what follows it must not be ignored.
    const QByteArray valid(R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V"})");
    // The explicit length 5 keeps the leading zero byte; without it the array would be empty and
    // the row would hold valid JSON.
    reject("NUL then junk", valid + QByteArray("\0junk", 5));
    reject("NUL then another object", valid + '\0' + valid);
    reject("NUL at the end", valid + '\0');
    reject("NUL after whitespace", valid + QByteArray(" \n\0", 3));
    reject("NUL inside the key text",
           QByteArray(R"({"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V)") + '\0' + "\"}");
}

void TestKeyboardShortcut::decoding() {
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(quint32, keyCode);
    const std::optional<KeyboardShortcut> decoded = KeyboardShortcut::decoded(json);
    // QCOMPARE leaves the function on a mismatch, so the value below is read only when there is
    // one.
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(decoded->keyCode, keyCode);
}

void TestKeyboardShortcut::requiredModifiers_data() {
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<bool>("required");
    QTest::newRow("none") << 0u << false;
    QTest::newRow("Shift") << shiftKey << false;
    // Shift does not count as a required modifier, and bits outside the four known masks must not
    // make up for it.
    QTest::newRow("unknown bits and Shift") << (0xffff0000u | 0x0400u | shiftKey) << false;
    QTest::newRow("Command") << cmdKey << true;
    QTest::newRow("Option") << optionKey << true;
    QTest::newRow("Control") << controlKey << true;
    QTest::newRow("Shift and Command") << (shiftKey | cmdKey) << true;
    QTest::newRow("all four") << (cmdKey | shiftKey | optionKey | controlKey) << true;
}

void TestKeyboardShortcut::requiredModifiers() {
    QFETCH(quint32, modifiers);
    QFETCH(bool, required);
    QCOMPARE(KeyboardShortcut::hasRequiredModifier(modifiers), required);
}

void TestKeyboardShortcut::equality_data() {
    QTest::addColumn<KeyboardShortcut>("a");
    QTest::addColumn<KeyboardShortcut>("b");
    QTest::addColumn<bool>("equal");
    const KeyboardShortcut base{9, cmdKey, u"\u00e9"_qs};
    QTest::newRow("same") << base << base << true;
    // One side holds U+00E9, the other e followed by the combining accent U+0301: different code
    // units, same text.
    QTest::newRow("canonically equal key text") << base << KeyboardShortcut{9, cmdKey, u"e\u0301"_qs} << true;
    QTest::newRow("key code differs") << base << KeyboardShortcut{10, cmdKey, u"\u00e9"_qs} << false;
    QTest::newRow("modifiers differ") << base << KeyboardShortcut{9, shiftKey, u"\u00e9"_qs} << false;
    // Case counts for equality, although title() shows key text in capitals.
    QTest::newRow("key text case differs") << base << KeyboardShortcut{9, cmdKey, u"\u00c9"_qs} << false;
}

void TestKeyboardShortcut::equality() {
    QFETCH(KeyboardShortcut, a);
    QFETCH(KeyboardShortcut, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestKeyboardShortcut)
#include "TestKeyboardShortcut.moc"
