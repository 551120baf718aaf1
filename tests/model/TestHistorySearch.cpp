/*
 * Checks that a search over a list of texts, ignoring case and accents, gives one answer however
 * the work is sliced, however the query was typed and wherever a word falls in a long text. A
 * query goes in with setQuery(), advance() is called until it returns true, and result() then
 * holds the indexes of the texts that contain all its words. One test hands the search its own
 * folding function to count how much text is folded. The last two turn to TextFolding itself: the
 * ranges it marks in the original text, and whether its two ways of folding agree.
 */
#include "model/HistorySearch.h"
#include "model/TextFolding.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The rows of queries_data() expect indexes into this list, so a new text belongs at the end.
// Entry 1 has É as one character, while entry 5 spells é as e followed by U+0301; the same query
// must find both.
const QStringList history = {
    u"Crème brûlée recipe"_s, u"ÉCOLE normale supérieure"_s,
    u"東京タワーの住所"_s,    u"git commit -m \"Fix the tooltip\""_s,
    u"Straße und Weg"_s,      u"e\u0301cole in decomposed form"_s,
    u"😀 party at 8"_s,        u"Ångström unit"_s,
};

// The budget applies to a single advance() call, so a small one only means more rounds of this
// loop before the result is read.
QList<qsizetype> searchAll(HistorySearch& search, qsizetype budget) {
    while (!search.advance(budget)) {
    }
    return search.result();
}

// Lets the search split and fold the query, so that occurrences() is tried with the words a real
// search would use. No texts and no advance() are needed for that.
QStringList foldedWords(const QString& query) {
    HistorySearch search({});
    search.setQuery(query);
    return search.words();
}

} // namespace

class TestHistorySearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queries_data();
    void queries();
    void typingAndBackspaceGiveWhatAFreshSearchGives();
    void wordsAreFoundAcrossWindows_data();
    void wordsAreFoundAcrossWindows();
    void foldingFollowsWhatTheSearchNeeds_data();
    void foldingFollowsWhatTheSearchNeeds();
    void occurrencesMarkTheOriginalText_data();
    void occurrencesMarkTheOriginalText();
    void everyCharacterFoldsAlikeOnBothRoads();
};

void TestHistorySearch::queries_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<qsizetype>>("found");
    QTest::newRow("empty: everything") << QString() << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7};
    // Holds no word at all, so no text can fail to match, just as with the empty query.
    QTest::newRow("white space only: everything") << u"  \t "_s << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("case") << u"COMMIT"_s << QList<qsizetype>{3};
    QTest::newRow("accents ignored in the text") << u"creme brulee"_s << QList<qsizetype>{0};
    // The query is folded like the texts: écolé becomes ecole and finds both spellings in the
    // list.
    QTest::newRow("accents ignored in the query") << u"écolé"_s << QList<qsizetype>{1, 5};
    QTest::newRow("capital with accent") << u"ecole"_s << QList<qsizetype>{1, 5};
    QTest::newRow("ring above") << u"angstrom"_s << QList<qsizetype>{7};
    QTest::newRow("CJK") << u"タワー"_s << QList<qsizetype>{2};
    QTest::newRow("emoji") << u"😀"_s << QList<qsizetype>{6};
    QTest::newRow("several words, any order") << u"recipe crème"_s << QList<qsizetype>{0};
    QTest::newRow("every word must be there") << u"creme tooltip"_s << QList<qsizetype>();
    QTest::newRow("sharp s as it is") << u"straße"_s << QList<qsizetype>{4};
    // Together with the row above: ß in the text is found both by ß and by ss in the query.
    QTest::newRow("sharp s typed as ss") << u"STRASSE"_s << QList<qsizetype>{4};
    QTest::newRow("no match") << u"zebra"_s << QList<qsizetype>();
    QTest::newRow("part of a word") << u"ool"_s << QList<qsizetype>{3};
}

void TestHistorySearch::queries() {
    QFETCH(QString, query);
    QFETCH(QList<qsizetype>, found);
    // In one go, a character at a time, and in small slices: the slices must not change the answer.
    for (const qsizetype budget : {qsizetype(1'000'000), qsizetype(1), qsizetype(5)}) {
        HistorySearch search(history);
        search.setQuery(query);
        QCOMPARE(searchAll(search, budget), found);
    }
}

void TestHistorySearch::typingAndBackspaceGiveWhatAFreshSearchGives() {
    HistorySearch typed(history);
    const QString query = u"ecole norm"_s;
    QStringList steps;
    // Types the 10 characters one by one and then deletes them down to the empty query, 20 steps
    // in all. The way back matters because a shorter query can match texts that the longer one had
    // ruled out.
    for (qsizetype length = 1; length <= query.size(); ++length)
        steps << query.first(length);
    for (qsizetype length = query.size() - 1; length >= 0; --length)
        steps << query.first(length);
    for (const QString& step : steps) {
        // A key may come before the previous search has ended.
        typed.setQuery(step);
        // A budget of 7 may stop the search part way. The comparison below finishes it, and the
        // next step starts from whatever state it left.
        typed.advance(7);
        HistorySearch fresh(history);
        fresh.setQuery(step);
        QCOMPARE(searchAll(typed, 3), searchAll(fresh, 1'000'000));
    }
}

void TestHistorySearch::wordsAreFoundAcrossWindows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    // Taken from the class, so the rows stay at the window's edge if its size changes.
    const qsizetype window = HistorySearch::window;
    const QString x = u"x"_s;
    const QString longWord = u"ab"_s.repeated(window) + u"c"_s;
    QTest::newRow("deep in a long text") << x.repeated(1'000'000) + u" needle"_s << u"needle"_s << true;
    // Puts "nee" at the end of the first window and "dle" at the start of the second.
    QTest::newRow("across a window's end") << x.repeated(window - 3) + u"needle"_s << u"needle"_s << true;
    // Each é here is two characters that fold to one, so the run is slightly longer than a window
    // but folds to about half of one. The match takes the last e of the run and goes on with the
    // folded ÉCOLE.
    QTest::newRow("across a window's end, after marks that fold to nothing")
        << u"e\u0301"_s.repeated(window / 2 + 1) + u"E\u0301COLE"_s << u"eecole"_s << true;
    // The emoji is a surrogate pair, and its first half is the last character of the window.
    QTest::newRow("a pair at a window's end") << x.repeated(window - 1) + u"😀 party"_s << u"x😀"_s << true;
    QTest::newRow("a word longer than the window") << u"a"_s + longWord << u"a"_s + longWord << true;
    // The text matches to its very end and then lacks the query's last c, so running out of text
    // must not count as a match.
    QTest::newRow("a word longer than the window, but for its end")
        << u"a"_s + longWord << u"a"_s + longWord + u"c"_s << false;
    QTest::newRow("two words, the second far on")
        << u"needle"_s + x.repeated(3 * window) + u"haystack"_s << u"needle haystack"_s << true;
    // Typed key by key, "needl" is found at the start. The last key fails there, and the search
    // must go on to the later occurrence, not drop the text.
    QTest::newRow("the first occurrence ends short, a later one goes on")
        << u"needlx"_s + x.repeated(2 * window) + u"needle"_s << u"needle"_s << true;
    // The ligature is the window's last character and folds to the three letters ffi, while the
    // rest of the match, "ce", is in the next window.
    QTest::newRow("a ligature across a window's end")
        << x.repeated(window - 2) + u"oﬃce"_s << u"xoffice"_s << true;
    // This ligature folds to fi, so the text reads "ofice" and lacks the second f.
    QTest::newRow("a ligature that ends short")
        << x.repeated(window - 2) + u"oﬁce"_s << u"xoffice"_s << false;
    // "Stra" ends the window, and the ß that folds to ss opens the next one.
    QTest::newRow("a sharp s typed as ss, across a window's end")
        << x.repeated(window - 4) + u"Straße"_s << u"xstrasse"_s << true;
    QTest::newRow("nowhere") << u"needl "_s.repeated(100'000) << u"needle"_s << false;
}

void TestHistorySearch::wordsAreFoundAcrossWindows() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, found);
    const QList<qsizetype> expected = found ? QList<qsizetype>{0} : QList<qsizetype>();
    HistorySearch search({text});
    search.setQuery(query);
    QCOMPARE(searchAll(search, 1'000), expected);
    // Typed a character at a time, each key searching on from what the one before found.
    HistorySearch typed({text});
    for (qsizetype length = 1; length <= query.size(); ++length) {
        typed.setQuery(query.first(length));
        searchAll(typed, 1'000'000);
    }
    QCOMPARE(typed.result(), expected);
}

void TestHistorySearch::foldingFollowsWhatTheSearchNeeds_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<QList<qsizetype>>("found");
    // The most characters of original text that may be passed to the folding function, added up
    // over all queries of the row.
    QTest::addColumn<qsizetype>("mostFolded");
    const qsizetype window = HistorySearch::window;
    QStringList longTexts;
    for (int index = 0; index < 8; ++index)
        longTexts << u"needle "_s + u"x"_s.repeated(qsizetype(256) * 1024);
    // Every text has over 262,000 characters but matches at its start, so folding more than two
    // windows of each on average means needless work.
    QTest::newRow("the first key folds the start of each long text")
        << longTexts << QStringList{u"needle"_s} << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7}
        << qsizetype(8) * 2 * window;

    QString longQuery;
    // Strings together numbers from a scattered sequence, 0, 7919, 5831 and so on, until there are
    // at least 3,000 digits, so the query does not just repeat a short pattern.
    for (int index = 0; longQuery.size() < 3'000; ++index)
        longQuery += QString::number(index * 7919 % 10007);
    QStringList history{u"Crème "_s + longQuery + u" brûlée"_s};
    // The first key, 0, also matches entry 0 and entry 10; the second, making 07, rules them out.
    for (int index = 0; index < 20; ++index)
        history << u"entry %1"_s.arg(index);
    QStringList keys;
    for (qsizetype length = 1; length <= longQuery.size(); ++length)
        keys << longQuery.first(length);
    // Folding the long text again for each of some 3,000 keys would come to about 9 million
    // characters. The limit of four query lengths and four windows holds only if work is kept from
    // key to key.
    QTest::newRow("a long query typed into a text that holds it")
        << history << keys << QList<qsizetype>{0} << 4 * longQuery.size() + 4 * window;
}

void TestHistorySearch::foldingFollowsWhatTheSearchNeeds() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, queries);
    QFETCH(QList<qsizetype>, found);
    QFETCH(qsizetype, mostFolded);
    qsizetype folded = 0;
    HistorySearch search(texts, [&folded](QStringView text, QString& into) {
        folded += text.size();
        TextFolding::appendFolded(text, into);
    });
    // One search object gets all the queries in turn, so that it can build on what it did for the
    // one before.
    for (const QString& query : std::as_const(queries)) {
        search.setQuery(query);
        searchAll(search, 2'000'000);
    }
    QCOMPARE(search.result(), found);
    QVERIFY2(folded <= mostFolded, qPrintable(u"%1 characters folded"_s.arg(folded)));
}

void TestHistorySearch::occurrencesMarkTheOriginalText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("case and accents")
        << u"Crème brûlée, crème"_s << u"creme"_s << QStringList{u"Crème"_s, u"crème"_s};
    // The five folded letters stand for six characters of the text, as the range has to include
    // the combining accent, which folds to nothing.
    QTest::newRow("decomposed accent taken in")
        << u"e\u0301cole"_s << u"ecole"_s << QStringList{u"e\u0301cole"_s};
    // foo covers 0 to 3 and bar 3 to 6; as they touch, one range of length 6 is expected.
    QTest::newRow("touching words merge") << u"foobar baz"_s << u"foo bar"_s << QStringList{u"foobar"_s};
    QTest::newRow("CJK") << u"東京タワーの住所"_s << u"タワー 住所"_s << QStringList{u"タワー"_s, u"住所"_s};
    QTest::newRow("emoji") << u"a 😀 b 😀"_s << u"😀"_s << QStringList{u"😀"_s, u"😀"_s};
    QTest::newRow("nothing") << u"plain"_s << u"zebra"_s << QStringList();
}

void TestHistorySearch::occurrencesMarkTheOriginalText() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QStringList, marked);
    QStringList shown;
    for (const TextFolding::Range& range : TextFolding::occurrences(text, foldedWords(query)))
        shown << text.mid(range.start, range.length);
    QCOMPARE(shown, marked);
}

void TestHistorySearch::everyCharacterFoldsAlikeOnBothRoads() {
    // The search folds through a table, the marks character by character: they must agree.
    QString all;
    for (char32_t codePoint = 0; codePoint < 0x30000; ++codePoint) {
        if (!QChar::isSurrogate(codePoint))
            all += QString::fromUcs4(&codePoint, 1);
    }
    // The spaces around "lone" keep the two halves apart, so that they do not form a pair and each
    // must be folded alone.
    all += QChar(0xD800) + QStringLiteral(" lone ") + QChar(0xDC00);
    QString slow;
    QList<qsizetype> origins;
    TextFolding::appendFolded(all, slow, &origins);
    QCOMPARE(TextFolding::folded(all), slow);
    // Each folded character needs one origin, or a range in the folded text could not be mapped
    // back to the original.
    QCOMPARE(origins.size(), slow.size());
}

QTEST_MAIN(TestHistorySearch)
#include "TestHistorySearch.moc"
