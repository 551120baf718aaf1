/*
 * Pins down the stored names and the displayed names of the AppLanguage values. One test walks
 * allCases and turns each case into its raw value and back; the data-driven ones feed near misses
 * to fromRawValue and pairs of language and preferred code to displayName.
 */
#include "model/AppLanguage.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AppLanguage)

class TestAppLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValuesRoundTripInDisplayOrder();
    void fromRawValueMatchesWholeTextExactly_data();
    void fromRawValueMatchesWholeTextExactly();
    void displayNames_data();
    void displayNames();
};

void TestAppLanguage::rawValuesRoundTripInDisplayOrder() {
    QStringList rawValues;
    for (AppLanguage language : AppLanguages::allCases) {
        rawValues.append(AppLanguages::rawValue(language));
        QCOMPARE(AppLanguages::fromRawValue(rawValues.last()), language);
    }
    // Order counts as well as spelling: a case added, moved or renamed in allCases has to be
    // matched in this list.
    const QStringList expected = {u"system"_s, u"english"_s,  u"simplifiedChinese"_s,
                                  u"german"_s, u"japanese"_s, u"french"_s};
    QCOMPARE(rawValues, expected);
}

// Near misses must give no language at all. There is no case folding, trimming or prefix matching,
// so "german" is accepted while "German" and " german" are not.
void TestAppLanguage::fromRawValueMatchesWholeTextExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("capitalised") << u"German"_s;
    QTest::newRow("language code") << u"de"_s;
    QTest::newRow("display name") << u"Deutsch"_s;
    QTest::newRow("leading space") << u" german"_s;
    QTest::newRow("trailing space") << u"german "_s;
    QTest::newRow("prefix") << u"simplified"_s;
    QTest::newRow("capitalised system") << u"System"_s;
    QTest::newRow("empty") << QString();
}

void TestAppLanguage::fromRawValueMatchesWholeTextExactly() {
    QFETCH(QString, text);
    QCOMPARE(AppLanguages::fromRawValue(text), std::nullopt);
}

void TestAppLanguage::displayNames_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("preferredLanguageCode");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("system, English system") << AppLanguage::system << u"en"_s << u"System"_s;
    QTest::newRow("system, Chinese system") << AppLanguage::system << u"zh"_s << u"跟随系统"_s;
    // The code is compared as it stands: "zh" gives the Chinese label, while "ZH" and "zh_CN" give
    // "System".
    QTest::newRow("system, upper-case ZH") << AppLanguage::system << u"ZH"_s << u"System"_s;
    QTest::newRow("system, zh_CN") << AppLanguage::system << u"zh_CN"_s << u"System"_s;
    // A named language is shown in its own language whatever the preferred code, so german stays
    // "Deutsch" under "zh".
    QTest::newRow("english") << AppLanguage::english << u"zh"_s << u"English"_s;
    QTest::newRow("simplifiedChinese") << AppLanguage::simplifiedChinese << u"en"_s << u"简体中文"_s;
    QTest::newRow("german") << AppLanguage::german << u"zh"_s << u"Deutsch"_s;
    QTest::newRow("japanese") << AppLanguage::japanese << u"de"_s << u"日本語"_s;
    QTest::newRow("french") << AppLanguage::french << u"ja"_s << u"Français"_s;
}

void TestAppLanguage::displayNames() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, preferredLanguageCode);
    QFETCH(QString, displayName);
    QCOMPARE(AppLanguages::displayName(language, preferredLanguageCode), displayName);
}

QTEST_GUILESS_MAIN(TestAppLanguage)
#include "TestAppLanguage.moc"
