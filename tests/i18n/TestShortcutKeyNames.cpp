/*
 * Checks that the key names shown for shortcuts follow the language set in the app. Each data row
 * sets a language on a Localizer, installs a ShortcutKeyNames built on it as a Qt translator, and
 * compares the native text that QKeySequence then produces.
 */
#include "i18n/ShortcutKeyNames.h"

#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QTest>

class TestShortcutKeyNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menusNameControlAsTheKeyboardDoes_data();
    void menusNameControlAsTheKeyboardDoes();
};

void TestShortcutKeyNames::menusNameControlAsTheKeyboardDoes_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("German") << AppLanguage::german << QStringLiteral("Strg+Q");
    QTest::newRow("English") << AppLanguage::english << QStringLiteral("Ctrl+Q");
    QTest::newRow("French") << AppLanguage::french << QStringLiteral("Ctrl+Q");
}

void TestShortcutKeyNames::menusNameControlAsTheKeyboardDoes() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    DefaultsStore defaults(dir.filePath(QStringLiteral("Tavrel.conf")));
    // A fixed en-US list is handed in, so the preferences of the machine running the test play no
    // part.
    Localizer localizer(defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    localizer.setLanguage(language);
    ShortcutKeyNames names(localizer);
    QCoreApplication::installTranslator(&names);
    QCOMPARE(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText), shown);
    // Qt prints Alt before Shift whatever the order of the flags, and both names stay as they are
    // in German too.
    QCOMPARE(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_V).toString(QKeySequence::NativeText),
             QStringLiteral("Alt+Shift+V"));
    QCoreApplication::removeTranslator(&names);
}

QTEST_GUILESS_MAIN(TestShortcutKeyNames)
#include "TestShortcutKeyNames.moc"
