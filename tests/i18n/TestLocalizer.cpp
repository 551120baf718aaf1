/*
 * Tests the Localizer: the texts themselves, which language a stored choice and the system's list
 * lead to, and the form of the system's language tags. Each test gets a fresh settings file and a
 * localizer that reads m_systemLanguages through a callback, so a test changes the system by
 * assigning that list. The localizer settles its language in setLanguage() and reload(), so texts
 * follow a changed list or file only after one of these. The binary is also its own helper:
 * started with one special argument, it prints the system's languages instead of running the
 * tests.
 */
#include "i18n/Localizer.h"

#include "model/DefaultsStore.h"
#include "model/KeyboardShortcut.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AppLanguage)
Q_DECLARE_METATYPE(LocalizedTextKey)

namespace {

// Right only while popupKeysHint is the last key and the values run from 0 without gaps; a key
// added after it would escape everyKeyHasTextInEveryLanguage().
constexpr int keyCount = static_cast<int>(LocalizedTextKey::popupKeysHint) + 1;

// Asks a fresh process, because QLocale reads the environment only once per process.
const char* const printSystemLanguagesArgument = "--print-system-languages";

const QString appLanguageKey = u"appLanguage"_s;

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake.
class TestLocalizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and again before each data row, so no row sees another's stored
    // choice.
    void init();

    void everyKeyHasTextInEveryLanguage();
    void textCells_data();
    void textCells();
    void compositeTexts_data();
    void compositeTexts();

    void resolution_data();
    void resolution();
    void choosingALanguageStoresItsRawValue();
    void aStoredChoiceIsReadAtTheNextReload();

    void preferredLanguageCode_data();
    void preferredLanguageCode();
    void systemLanguagesAreTagsWithHyphens_data();
    void systemLanguagesAreTagsWithHyphens();

private:
    // Members are destroyed from the last up, so the localizer goes before the list and the store
    // it reads, and the store before its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    QStringList m_systemLanguages;
    std::unique_ptr<Localizer> m_localizer;
};

void TestLocalizer::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The new directory is empty, so a test starts with nothing stored and, with the list below,
    // in English.
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(u"Tavrel.conf"_s));
    m_systemLanguages = {u"en-US"_s};
    // The callback returns the list as it is at the time of the call, so a later assignment is
    // seen without a new localizer.
    m_localizer = std::make_unique<Localizer>(*m_defaults, [this] { return m_systemLanguages; });
}

// The stored choice alone decides, whatever the system prefers (French texts on a Chinese system).
void TestLocalizer::everyKeyHasTextInEveryLanguage() {
    const QList<QStringList> systems = {{u"zh-Hans-CN"_s}, {u"de-CH"_s, u"en-US"_s}, {}};
    for (AppLanguage language : AppLanguages::allCases) {
        // This choice follows the system list, so its texts may change with it.
        if (language == AppLanguage::system)
            continue;
        m_localizer->setLanguage(language);
        for (int index = 0; index < keyCount; ++index) {
            const auto key = static_cast<LocalizedTextKey>(index);
            m_systemLanguages = systems.first();
            const QString text = m_localizer->localized(key);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(AppLanguages::rawValue(language)));
            // Each text must stand complete, with no placeholder left, and spell an ellipsis as
            // three dots ("Press shortcut...") rather than the single character U+2026.
            QVERIFY2(!text.contains(u"%1"_s), qPrintable(text));
            QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
            for (const QStringList& system : systems) {
                m_systemLanguages = system;
                // Neither reload() nor setLanguage() runs between the list's change and this
                // lookup, so it shows that localized() itself does not turn to the system.
                QCOMPARE(m_localizer->localized(key), text);
            }
        }
    }
}

void TestLocalizer::textCells_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<LocalizedTextKey>("key");
    QTest::addColumn<QString>("text");

    const auto row = [](const char* name, AppLanguage language, LocalizedTextKey key, const QString& text) {
        QTest::newRow(name) << language << key << text;
    };
    using enum LocalizedTextKey;
    row("en untitled", AppLanguage::english, untitled, u"Untitled"_s);
    row("en pressShortcut", AppLanguage::english, pressShortcut, u"Press shortcut..."_s);
    row("en autoPasteOption", AppLanguage::english, autoPasteOption,
        u"Paste automatically after choosing an item"_s);
    row("en enableAutoPastePermission", AppLanguage::english, enableAutoPastePermission,
        u"Enable Auto Paste Permission..."_s);
    row("en aboutItem", AppLanguage::english, aboutItem, u"About Tavrel"_s);
    row("en quitItem", AppLanguage::english, quitItem, u"Quit Tavrel"_s);
    row("zh emptyHistory", AppLanguage::simplifiedChinese, emptyHistory, u"还没有剪贴板历史"_s);
    row("zh preferencesItem", AppLanguage::simplifiedChinese, preferencesItem, u"设置..."_s);
    row("zh aboutItem", AppLanguage::simplifiedChinese, aboutItem, u"关于 Tavrel"_s);
    row("zh quitItem", AppLanguage::simplifiedChinese, quitItem, u"退出 Tavrel"_s);
    row("de deleteLabel", AppLanguage::german, deleteLabel, u"Löschen"_s);
    row("de historyCapacityLabel", AppLanguage::german, historyCapacityLabel, u"Verlaufskapazität"_s);
    row("de enableAutoPastePermission", AppLanguage::german, enableAutoPastePermission,
        u"Berechtigung für automatisches Einfügen aktivieren..."_s);
    row("de aboutItem", AppLanguage::german, aboutItem, u"Über Tavrel"_s);
    // The name's place differs by language, "Quit Tavrel" but "Tavrel beenden", so these texts
    // cannot be joined from a word and the name in a fixed order.
    row("de quitItem", AppLanguage::german, quitItem, u"Tavrel beenden"_s);
    row("ja untitled", AppLanguage::japanese, untitled, u"名称未設定"_s);
    row("ja pressShortcut", AppLanguage::japanese, pressShortcut, u"ショートカットを押してください..."_s);
    row("ja aboutItem", AppLanguage::japanese, aboutItem, u"Tavrel について"_s);
    row("ja quitItem", AppLanguage::japanese, quitItem, u"Tavrel を終了"_s);
    // The apostrophes in the French texts are the curly ’, which the comparison tells from a
    // straight one.
    row("fr historyCapacityLabel", AppLanguage::french, historyCapacityLabel, u"Capacité de l’historique"_s);
    row("fr enableAutoPastePermission", AppLanguage::french, enableAutoPastePermission,
        u"Activer l’autorisation de collage..."_s);
    row("fr clearHistoryItem", AppLanguage::french, clearHistoryItem, u"Effacer l’historique"_s);
    row("fr settingsTitle", AppLanguage::french, settingsTitle, u"Réglages"_s);
    row("fr aboutItem", AppLanguage::french, aboutItem, u"À propos de Tavrel"_s);
    row("fr quitItem", AppLanguage::french, quitItem, u"Quitter Tavrel"_s);
}

void TestLocalizer::textCells() {
    QFETCH(AppLanguage, language);
    QFETCH(LocalizedTextKey, key);
    QFETCH(QString, text);
    m_localizer->setLanguage(language);
    QCOMPARE(m_localizer->localized(key), text);
}

// Expected texts made of parts: the title is the name and the settings title, as "Réglages" gives
// "Tavrel Réglages", and the shortcut item is a translated label, a colon and the shortcut, whose
// own spelling stays "Shift-Super-V" in each language.
void TestLocalizer::compositeTexts_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<QString>("shortcutItem");

    QTest::newRow("english") << AppLanguage::english << u"Tavrel Settings"_s
                             << u"Global Shortcut: Shift-Super-V"_s;
    QTest::newRow("simplifiedChinese")
        << AppLanguage::simplifiedChinese << u"Tavrel 设置"_s << u"全局快捷键: Shift-Super-V"_s;
    QTest::newRow("german") << AppLanguage::german << u"Tavrel Einstellungen"_s
                            << u"Globales Tastenkürzel: Shift-Super-V"_s;
    QTest::newRow("japanese") << AppLanguage::japanese << u"Tavrel 設定"_s
                              << u"グローバルショートカット: Shift-Super-V"_s;
    QTest::newRow("french") << AppLanguage::french << u"Tavrel Réglages"_s
                            << u"Raccourci global: Shift-Super-V"_s;
}

void TestLocalizer::compositeTexts() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, windowTitle);
    QFETCH(QString, shortcutItem);
    m_localizer->setLanguage(language);
    QCOMPARE(m_localizer->preferencesWindowTitle(), windowTitle);
    QCOMPARE(m_localizer->shortcutItemTitle(KeyboardShortcut::defaultShortcut()), shortcutItem);
}

// The stored text and the system list go in. Out come the choice to mark, the language the texts
// use, the name of the entry that follows the system, and one sample text. An unusable stored text
// is marked as system and leaves the decision to the list.
void TestLocalizer::resolution_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("systemLanguages");
    QTest::addColumn<AppLanguage>("marked");
    QTest::addColumn<AppLanguage>("resolved");
    QTest::addColumn<QString>("systemName");
    QTest::addColumn<QString>("languageLabel");

    // A null string means no stored value at all, unlike the empty text stored by a later row.
    const QString nothing;
    QTest::newRow("Swiss German system")
        << nothing << QStringList{u"de-CH"_s, u"en-US"_s} << AppLanguage::system << AppLanguage::german
        << u"System"_s << u"Sprache"_s;
    // Only the "zh" before the first hyphen counts, so a Traditional Chinese system gets the
    // simplified texts.
    QTest::newRow("Traditional Chinese system")
        << nothing << QStringList{u"zh-Hant-TW"_s} << AppLanguage::system << AppLanguage::simplifiedChinese
        << u"跟随系统"_s << u"语言"_s;
    QTest::newRow("Japanese system") << nothing << QStringList{u"ja-JP"_s} << AppLanguage::system
                                     << AppLanguage::japanese << u"System"_s << u"言語"_s;
    QTest::newRow("Canadian French system") << nothing << QStringList{u"fr-CA"_s} << AppLanguage::system
                                            << AppLanguage::french << u"System"_s << u"Langue"_s;
    // Spanish has no texts here, and the result is English: the German entry after it is not
    // tried.
    QTest::newRow("only the first language counts")
        << nothing << QStringList{u"es-ES"_s, u"de-DE"_s} << AppLanguage::system << AppLanguage::english
        << u"System"_s << u"Language"_s;
    QTest::newRow("Brazilian system") << nothing << QStringList{u"pt-BR"_s} << AppLanguage::system
                                      << AppLanguage::english << u"System"_s << u"Language"_s;
    QTest::newRow("no system languages") << nothing << QStringList{} << AppLanguage::system
                                         << AppLanguage::english << u"System"_s << u"Language"_s;
    // With no hyphen to cut at, the code is the whole "zh_CN", which matches no language.
    QTest::newRow("underscore tag") << nothing << QStringList{u"zh_CN"_s} << AppLanguage::system
                                    << AppLanguage::english << u"System"_s << u"Language"_s;
    QTest::newRow("upper-case code") << nothing << QStringList{u"ZH"_s} << AppLanguage::system
                                     << AppLanguage::english << u"System"_s << u"Language"_s;
    QTest::newRow("stored german, English system")
        << u"german"_s << QStringList{u"en-US"_s} << AppLanguage::german << AppLanguage::german << u"System"_s
        << u"Sprache"_s;
    // Stored values match exactly, so neither "German" nor the tag "de" in the next row means the
    // raw value "german".
    QTest::newRow("stored German capitalised")
        << u"German"_s << QStringList{u"en-US"_s} << AppLanguage::system << AppLanguage::english
        << u"System"_s << u"Language"_s;
    QTest::newRow("stored de") << u"de"_s << QStringList{u"ja-JP"_s} << AppLanguage::system
                               << AppLanguage::japanese << u"System"_s << u"言語"_s;
    QTest::newRow("stored empty text") << u""_s << QStringList{u"fr-FR"_s} << AppLanguage::system
                                       << AppLanguage::french << u"System"_s << u"Langue"_s;
    QTest::newRow("stored system") << u"system"_s << QStringList{u"zh-Hans-CN"_s} << AppLanguage::system
                                   << AppLanguage::simplifiedChinese << u"跟随系统"_s << u"语言"_s;
    // The name of the system entry follows the system's language and not the interface's: Chinese
    // here among French texts, and "System" among Chinese ones in the next row.
    QTest::newRow("French interface, Chinese system")
        << u"french"_s << QStringList{u"zh-Hans-CN"_s} << AppLanguage::french << AppLanguage::french
        << u"跟随系统"_s << u"Langue"_s;
    QTest::newRow("Chinese interface, English system")
        << u"simplifiedChinese"_s << QStringList{u"en-GB"_s} << AppLanguage::simplifiedChinese
        << AppLanguage::simplifiedChinese << u"System"_s << u"语言"_s;
}

void TestLocalizer::resolution() {
    QFETCH(QString, stored);
    QFETCH(QStringList, systemLanguages);
    QFETCH(AppLanguage, marked);
    QFETCH(AppLanguage, resolved);
    QFETCH(QString, systemName);
    QFETCH(QString, languageLabel);

    if (!stored.isNull())
        m_defaults->setString(stored, appLanguageKey);
    m_systemLanguages = systemLanguages;
    m_localizer->reload();

    QCOMPARE(m_localizer->language(), marked);
    QCOMPARE(m_localizer->resolvedLanguage(), resolved);
    QCOMPARE(m_localizer->displayName(AppLanguage::system), systemName);
    QCOMPARE(m_localizer->localized(LocalizedTextKey::languageLabel), languageLabel);
    // Reading never tidies the store: an unusable choice stays until the user picks a language.
    QCOMPARE(m_defaults->stringForKey(appLanguageKey),
             stored.isNull() ? std::nullopt : std::optional(stored));
}

void TestLocalizer::choosingALanguageStoresItsRawValue() {
    // The list is read again by setLanguage(), which is why following the system below yields
    // German although the localizer was made with en-US.
    m_systemLanguages = {u"de-DE"_s};
    m_localizer->setLanguage(AppLanguage::japanese);
    QCOMPARE(m_defaults->stringForKey(appLanguageKey), u"japanese"_s);
    QCOMPARE(m_localizer->localized(LocalizedTextKey::settingsTitle), u"設定"_s);

    // Following the system again writes "system" rather than removing the key.
    m_localizer->setLanguage(AppLanguage::system);
    QCOMPARE(m_defaults->stringForKey(appLanguageKey), u"system"_s);
    QCOMPARE(m_localizer->language(), AppLanguage::system);
    QCOMPARE(m_localizer->localized(LocalizedTextKey::settingsTitle), u"Einstellungen"_s);

    // The texts of one rebuild share a language: a new system language waits for the next one.
    m_systemLanguages = {u"fr-FR"_s};
    QCOMPARE(m_localizer->localized(LocalizedTextKey::settingsTitle), u"Einstellungen"_s);
    m_localizer->reload();
    QCOMPARE(m_localizer->localized(LocalizedTextKey::settingsTitle), u"Réglages"_s);

    // A second store on the same file shows that the choice has reached the disk while the first
    // is still open.
    const DefaultsStore reopened(m_defaults->filePath());
    QCOMPARE(reopened.stringForKey(appLanguageKey), u"system"_s);
}

void TestLocalizer::aStoredChoiceIsReadAtTheNextReload() {
    m_defaults->setString(u"german"_s, appLanguageKey);
    QCOMPARE(m_localizer->language(), AppLanguage::system);
    QCOMPARE(m_localizer->localized(LocalizedTextKey::languageLabel), u"Language"_s);
    m_localizer->reload();
    QCOMPARE(m_localizer->language(), AppLanguage::german);
    QCOMPARE(m_localizer->localized(LocalizedTextKey::languageLabel), u"Sprache"_s);
}

// The code is the first non-empty piece between hyphens of the first entry, or "en" when there is
// none: "--de--CH" gives "de", "-" gives "en".
void TestLocalizer::preferredLanguageCode_data() {
    QTest::addColumn<QStringList>("systemLanguages");
    QTest::addColumn<QString>("code");

    QTest::newRow("region") << QStringList{u"en-US"_s} << u"en"_s;
    QTest::newRow("script and region") << QStringList{u"zh-Hans-CN"_s, u"en-US"_s} << u"zh"_s;
    QTest::newRow("bare code") << QStringList{u"ja"_s} << u"ja"_s;
    QTest::newRow("leading hyphen") << QStringList{u"-x"_s} << u"x"_s;
    QTest::newRow("repeated hyphens") << QStringList{u"--de--CH"_s} << u"de"_s;
    QTest::newRow("hyphen only") << QStringList{u"-"_s} << u"en"_s;
    // An empty first entry ends the search; the French one behind it is not used.
    QTest::newRow("empty first entry") << QStringList{u""_s, u"fr-FR"_s} << u"en"_s;
    QTest::newRow("empty list") << QStringList{} << u"en"_s;
    // The code is passed on as written, so the upper-case and underscore rows of resolution_data()
    // end in English.
    QTest::newRow("case kept") << QStringList{u"ZH-cn"_s} << u"ZH"_s;
    QTest::newRow("underscore is no separator") << QStringList{u"zh_CN"_s} << u"zh_CN"_s;
}

void TestLocalizer::preferredLanguageCode() {
    QFETCH(QStringList, systemLanguages);
    QFETCH(QString, code);
    m_systemLanguages = systemLanguages;
    // No reload() is needed: this method asks the callback on each call.
    QCOMPARE(m_localizer->preferredLanguageCode(), code);
}

void TestLocalizer::systemLanguagesAreTagsWithHyphens_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("firstLanguage");
    QTest::addColumn<AppLanguage>("resolved");

    QTest::newRow("LANG") << QStringList{u"LANG=de_CH.UTF-8"_s} << u"de-CH"_s << AppLanguage::german;
    // LANGUAGE outranks LANG, and the first entry of its colon-separated list leads; LC_ALL and
    // LC_MESSAGES outrank LANG in the rows below.
    QTest::newRow("LANGUAGE list") << QStringList{u"LANGUAGE=zh_CN:en"_s, u"LANG=de_DE.UTF-8"_s} << u"zh-CN"_s
                                   << AppLanguage::simplifiedChinese;
    QTest::newRow("LC_ALL") << QStringList{u"LC_ALL=ja_JP.UTF-8"_s, u"LANG=de_DE.UTF-8"_s} << u"ja-JP"_s
                            << AppLanguage::japanese;
    QTest::newRow("LC_MESSAGES") << QStringList{u"LC_MESSAGES=fr_FR.UTF-8"_s, u"LANG=de_DE.UTF-8"_s}
                                 << u"fr-FR"_s << AppLanguage::french;
    QTest::newRow("other language") << QStringList{u"LANG=pt_BR.UTF-8"_s} << u"pt-BR"_s
                                    << AppLanguage::english;
    // The C locale names no language: its tag "C" matches none, and English is the result.
    QTest::newRow("C locale") << QStringList{u"LANG=C.UTF-8"_s} << u"C"_s << AppLanguage::english;
}

// Starts this same program with the row's variables, reads back the languages it prints, and feeds
// them to the localizer, so real tags are tested through to the chosen language.
void TestLocalizer::systemLanguagesAreTagsWithHyphens() {
    QFETCH(QStringList, environment);
    QFETCH(QString, firstLanguage);
    QFETCH(AppLanguage, resolved);

    // Only the row's locale variables apply; the rest of the environment still lets the child start.
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    // An inherited LC_ALL, for one, would override the LANG of a row.
    for (const QString& name : {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s})
        childEnvironment.remove(name);
    for (const QString& variable : environment)
        childEnvironment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QProcess process;
    process.setProcessEnvironment(childEnvironment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(printSystemLanguagesArgument)});
    // Also false when the child could not start, or has not ended within the default 30 seconds.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    const QStringList languages =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    QVERIFY(!languages.isEmpty());
    QCOMPARE(languages.first(), firstLanguage);
    for (const QString& language : languages)
        QVERIFY2(!language.contains(u'_'), qPrintable(language));
    m_systemLanguages = languages;
    m_localizer->reload();
    QCOMPARE(m_localizer->resolvedLanguage(), resolved);
}

int main(int argc, char** argv) {
    // Handled before QTest sees the arguments, since it would reject this one as unknown. The
    // count must be exactly two, so an ordinary run with other options goes on to the tests.
    if (argc == 2 && qstrcmp(argv[1], printSystemLanguagesArgument) == 0) {
        for (const QString& language : Localizer::systemPreferredLanguages())
            std::printf("%s\n", qPrintable(language));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalizer test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLocalizer.moc"
