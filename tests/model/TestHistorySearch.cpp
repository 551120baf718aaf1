#include "model/HistorySearch.h"
#include "model/TextFolding.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QStringList history = {
    u"Crème brûlée recipe"_s, u"ÉCOLE normale supérieure"_s,
    u"東京タワーの住所"_s,    u"git commit -m \"Fix the tooltip\""_s,
    u"Straße und Weg"_s,      u"e\u0301cole in decomposed form"_s,
    u"😀 party at 8"_s,        u"Ångström unit"_s,
};

QList<qsizetype> searchAll(HistorySearch& search, qsizetype budget) {
    while (!search.advance(budget)) {
    }
    return search.result();
}

} // namespace

class TestHistorySearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queries_data();
    void queries();
    void typingAndBackspaceGiveWhatAFreshSearchGives();
    void occurrencesMarkTheOriginalText_data();
    void occurrencesMarkTheOriginalText();
    void everyCharacterFoldsAlikeOnBothRoads();
};

void TestHistorySearch::queries_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<qsizetype>>("found");
    QTest::newRow("empty: everything") << QString() << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("white space only: everything") << u"  \t "_s << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("case") << u"COMMIT"_s << QList<qsizetype>{3};
    QTest::newRow("accents ignored in the text") << u"creme brulee"_s << QList<qsizetype>{0};
    QTest::newRow("accents ignored in the query") << u"écolé"_s << QList<qsizetype>{1, 5};
    QTest::newRow("capital with accent") << u"ecole"_s << QList<qsizetype>{1, 5};
    QTest::newRow("ring above") << u"angstrom"_s << QList<qsizetype>{7};
    QTest::newRow("CJK") << u"タワー"_s << QList<qsizetype>{2};
    QTest::newRow("emoji") << u"😀"_s << QList<qsizetype>{6};
    QTest::newRow("several words, any order") << u"recipe crème"_s << QList<qsizetype>{0};
    QTest::newRow("every word must be there") << u"creme tooltip"_s << QList<qsizetype>();
    QTest::newRow("sharp s as it is") << u"straße"_s << QList<qsizetype>{4};
    QTest::newRow("no match") << u"zebra"_s << QList<qsizetype>();
    QTest::newRow("part of a word") << u"ool"_s << QList<qsizetype>{3};
}

void TestHistorySearch::queries() {
    QFETCH(QString, query);
    QFETCH(QList<qsizetype>, found);
    // In one go, a character at a time, and with some texts folded ahead: the slices must not
    // change the answer.
    for (const qsizetype budget : {qsizetype(1'000'000), qsizetype(1)}) {
        HistorySearch search(history);
        search.setQuery(query);
        QCOMPARE(searchAll(search, budget), found);
    }
    HistorySearch foldedAhead(history);
    QVERIFY(!foldedAhead.foldAhead(30));
    foldedAhead.setQuery(query);
    QCOMPARE(searchAll(foldedAhead, 5), found);
    while (!foldedAhead.foldAhead(3)) {
    }
    QCOMPARE(searchAll(foldedAhead, 1'000'000), found);
}

void TestHistorySearch::typingAndBackspaceGiveWhatAFreshSearchGives() {
    HistorySearch typed(history);
    const QString query = u"ecole norm"_s;
    QStringList steps;
    for (qsizetype length = 1; length <= query.size(); ++length)
        steps << query.first(length);
    for (qsizetype length = query.size() - 1; length >= 0; --length)
        steps << query.first(length);
    for (const QString& step : steps) {
        // A key may come before the previous search has ended.
        typed.setQuery(step);
        typed.advance(7);
        HistorySearch fresh(history);
        fresh.setQuery(step);
        QCOMPARE(searchAll(typed, 3), searchAll(fresh, 1'000'000));
    }
}

void TestHistorySearch::occurrencesMarkTheOriginalText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("case and accents")
        << u"Crème brûlée, crème"_s << u"creme"_s << QStringList{u"Crème"_s, u"crème"_s};
    QTest::newRow("decomposed accent taken in")
        << u"e\u0301cole"_s << u"ecole"_s << QStringList{u"e\u0301cole"_s};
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
    for (const TextFolding::Range& range : TextFolding::occurrences(text, TextFolding::words(query)))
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
    all += QChar(0xD800) + QStringLiteral(" lone ") + QChar(0xDC00);
    QString slow;
    QList<qsizetype> origins;
    TextFolding::appendFolded(all, slow, &origins);
    QCOMPARE(TextFolding::folded(all), slow);
    QCOMPARE(origins.size(), slow.size());
}

QTEST_MAIN(TestHistorySearch)
#include "TestHistorySearch.moc"
