/*
 * Builds the tray menu from made-up clipboard entries, in a rich form with widget rows and a plain
 * form with submenus, and compares its items, texts and behaviour with what is expected.
 * describe() flattens a menu into lines of text, so a whole menu compares as one list. init()
 * makes a settings store in a temporary folder and a Localizer on top of it; builder() then wires
 * callbacks that write to m_calls, and content() supplies the entries. Several tests find items by
 * position: 0 is the name, 1 a separator, and rows start at 2.
 */
#include "ui/StatusMenuBuilder.h"

#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "ui/ElidedLabel.h"
#include "ui/HistoryRowView.h"

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>
#include <utility>

namespace {

// One line per item: "-" for a separator, "row:<text>" for a widget row, "<title> >" for a
// submenu, then the title with "[off]" when disabled, "[on]"/"[  ]" when checkable and the shortcut.
QStringList describe(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
            continue;
        }
        // This has to come before the text is read, because a row's text is in its widget and not
        // in the action. A widget action in the menu must hold a HistoryRowView: the cast result
        // is used without a check.
        if (const auto* widgetAction = qobject_cast<const QWidgetAction*>(action)) {
            lines << QStringLiteral("row:") +
                         qobject_cast<HistoryRowView*>(widgetAction->defaultWidget())->text();
            continue;
        }
        // The raw action text is kept, so a literal "&" shows up here doubled, as the menu stores
        // it. The marks are then added in a fixed order, which the expected lists must follow:
        // "Preferences... Ctrl+," has the shortcut last.
        QString line = action->text();
        if (action->menu())
            line += QStringLiteral(" >");
        if (!action->isEnabled())
            line += QStringLiteral(" [off]");
        if (action->isCheckable())
            line += action->isChecked() ? QStringLiteral(" [on]") : QStringLiteral(" [  ]");
        if (!action->shortcut().isEmpty())
            line += QLatin1Char(' ') + action->shortcut().toString();
        lines << line;
    }
    return lines;
}

// Compares the whole raw text and returns the first match, so with more than ten entries the
// global shortcut title would find the overflow item and not the command below it. Gives nullptr
// when nothing matches.
QAction* actionTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The commands between the rows and "Clear History" for a menu without the paste permission.
// "Clear History" is left out because its enabled state depends on the number of entries.
const QStringList englishTail = {
    QStringLiteral("Enable Auto Paste Permission..."),
    QStringLiteral("Global Shortcut: Shift-Super-V"),
    QStringLiteral("Language >"),
    QStringLiteral("Preferences... Ctrl+,"),
};

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each row.
class TestStatusMenuBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test and each data row, so a language stored
    // by one case cannot reach the next.
    void init();
    void cleanup();

    void richMenuItems_data();
    void richMenuItems();
    void plainMenuItems_data();
    void plainMenuItems();
    void textsFollowTheStoredLanguage();
    void languageMenuChecksTheStoredChoice_data();
    void languageMenuChecksTheStoredChoice();
    void accessibilityItemShowsTheTrust();
    void aShortcutAnotherProgramHoldsIsSaid();
    void aHistoryKeptInMemoryIsSaid();
    void rowsAreMenuWidthAndReportTheStoredText();
    void copyLeavesTheMenuOpenPasteAndDeleteCloseItFirst();
    void rowsFillTheOpenMenu();
    void overflowClosesTheMenuBeforeThePopupOpens();
    void plainRowsOfferCopyPasteAndDelete();
    void plainRowTitlesAreShortAndLiteral();
    void textsFromOutsideShowAsWritten_data();
    void textsFromOutsideShowAsWritten();
    void commandsReachTheirActions();
    void openingTheMenuIsReported();
    void arrowsReachEachRichRowAndEnterPastesIt();
    void keyEquivalentsActWhileTheMenuIsOpen();
    void screenReadersNameRichRowsByTheirShownText();

private:
    // Returned by value and mostly used as a temporary, as in builder().richMenu(...). The menu
    // outlives the builder there, so its actions must not depend on the builder object.
    StatusMenuBuilder builder();
    StatusMenuBuilder::Content content(int entryCount, bool trusted = false) const;

    // Declared in order of dependence: the store's file is in the folder, and the Localizer reads
    // the store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<Localizer> m_localizer;
    // The log of callbacks in the order they ran, as "name" or "name:value". Opening a menu adds
    // "willOpen", so tests that open one clear the log first, look at the last entry or expect it
    // in the list.
    QStringList m_calls;
    // The menu whose visibility is sampled during a callback. A QPointer turns null when the menu
    // is deleted, so a callback in a later test does not touch a dead menu.
    QPointer<QMenu> m_menuAtCall;
    // Whether that menu was still open while the latest callback ran. Looking after the click
    // would not tell whether the menu closed before or after the action.
    bool m_menuVisibleAtCall = false;
};

void TestStatusMenuBuilder::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    // The preferred system languages come from this function and not from the machine, so the
    // English texts expected below do not depend on where the tests run.
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    m_calls.clear();
}

void TestStatusMenuBuilder::cleanup() {
    // Reverse order of creation: the Localizer goes before the store it reads, and the store
    // before the folder that holds its file.
    m_localizer.reset();
    m_defaults.reset();
    m_dir.reset();
}

StatusMenuBuilder TestStatusMenuBuilder::builder() {
    // Makes a callback that takes a value. The name is captured by copy because the callback
    // outlives this call; this is captured as a pointer, so menus must not outlive the test
    // object.
    const auto text = [this](const QString& name) {
        return [this, name](const QString& value) {
            m_calls << name + QLatin1Char(':') + value;
            m_menuVisibleAtCall = m_menuAtCall && m_menuAtCall->isVisible();
        };
    };
    const auto plain = [this](const QString& name) {
        return [this, name] {
            m_calls << name;
            m_menuVisibleAtCall = m_menuAtCall && m_menuAtCall->isVisible();
        };
    };
    // The callbacks are matched by position, and several have the same signature, so swapping two
    // would still compile. The names logged here are what the tests compare, which makes such a
    // swap visible.
    return StatusMenuBuilder(*m_localizer,
                             {text(QStringLiteral("copy")), text(QStringLiteral("paste")),
                              text(QStringLiteral("delete")), plain(QStringLiteral("popup")),
                              plain(QStringLiteral("permission")), plain(QStringLiteral("preferences")),
                              text(QStringLiteral("language")), plain(QStringLiteral("clear")),
                              plain(QStringLiteral("about")), plain(QStringLiteral("quit")),
                              plain(QStringLiteral("willOpen"))});
}

StatusMenuBuilder::Content TestStatusMenuBuilder::content(int entryCount, bool trusted) const {
    // The shortcut is the default one, which the menus show as "Shift-Super-V". A test that needs
    // another shortcut or a warning flag changes the returned value.
    StatusMenuBuilder::Content result{{}, trusted, KeyboardShortcut::defaultShortcut()};
    // Numbered texts make the order of the rows visible: content(2) gives "entry 0" and "entry 1".
    // A count of zero leaves the list empty, which is the case of the menu without history.
    for (int index = 0; index < entryCount; ++index)
        result.entries.append({QStringLiteral("entry %1").arg(index), 0});
    return result;
}

void TestStatusMenuBuilder::richMenuItems_data() {
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<QStringList>("items");
    const QStringList head{QStringLiteral("Tavrel [off]"), QStringLiteral("-")};
    // With no entries there is nothing to clear, so the item stays in place but disabled.
    // Positions below the rows therefore do not shift because of it.
    const auto tail = [](bool canClear) {
        return englishTail +
               QStringList{canClear ? QStringLiteral("Clear History") : QStringLiteral("Clear History [off]"),
                           QStringLiteral("-"), QStringLiteral("About Tavrel"),
                           QStringLiteral("Quit Tavrel Ctrl+Q")};
    };
    QStringList tenRows;
    for (int index = 0; index < 10; ++index)
        tenRows << QStringLiteral("row:entry %1").arg(index);
    // A disabled notice takes the place of the rows, so the separator after it is still there and
    // the commands start at position 4.
    QTest::newRow("empty") << 0
                           << head +
                                  QStringList{QStringLiteral("No clipboard history yet [off]"),
                                              QStringLiteral("-")} +
                                  tail(false);
    QTest::newRow("one") << 1
                         << head + QStringList{QStringLiteral("row:entry 0"), QStringLiteral("-")} +
                                tail(true);
    // Ten is the limit for rows: ten entries fill it without an overflow item, and the eleventh
    // adds one.
    QTest::newRow("ten") << 10 << head + tenRows + QStringList{QStringLiteral("-")} + tail(true);
    // Entry 10 gets no row. An item naming the global shortcut stands in for the rest at position
    // 12, after the name, the separator and ten rows at 2 to 11.
    QTest::newRow("eleven") << 11
                            << head + tenRows +
                                   QStringList{QStringLiteral("Global Shortcut: Shift-Super-V"),
                                               QStringLiteral("-")} +
                                   tail(true);
}

void TestStatusMenuBuilder::richMenuItems() {
    QFETCH(int, entryCount);
    QFETCH(QStringList, items);
    QCOMPARE(describe(*builder().richMenu(content(entryCount))), items);
}

void TestStatusMenuBuilder::plainMenuItems_data() {
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<int>("rowMenus");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("empty") << 0 << 0 << false;
    QTest::newRow("ten") << 10 << 10 << false;
    QTest::newRow("eleven") << 11 << 10 << true;
}

void TestStatusMenuBuilder::plainMenuItems() {
    QFETCH(int, entryCount);
    QFETCH(int, rowMenus);
    QFETCH(bool, overflow);
    const auto rich = builder().richMenu(content(entryCount));
    const auto plain = builder().plainMenu(content(entryCount));
    // The plain menu is checked against the rich one, whose own items are checked in
    // richMenuItems(), so the two cannot drift apart except in the differences made here.
    QStringList expected = describe(*rich);
    // A widget row becomes a submenu at the same position: "row:entry 0" at index 2 turns into
    // "entry 0 >". With no entries the loop does nothing and the notice at index 2 stays.
    for (int index = 0; index < rowMenus; ++index)
        expected[2 + index] = QStringLiteral("entry %1 >").arg(index);
    // A D-Bus tray would show shortcuts that Tavrel cannot act on.
    for (QString& line : expected)
        line.remove(QStringLiteral(" Ctrl+,")).remove(QStringLiteral(" Ctrl+Q"));
    QCOMPARE(describe(*plain), expected);
    // The text comparison would not see a widget action nested deeper in a submenu, so the whole
    // tree of children is searched.
    QVERIFY(plain->findChildren<QWidgetAction*>().isEmpty());
    // Guards the expectation itself: with eleven entries the title must occur twice, once as the
    // overflow item and once as the command.
    QCOMPARE(expected.count(QStringLiteral("Global Shortcut: Shift-Super-V")), overflow ? 2 : 1);
}

void TestStatusMenuBuilder::textsFollowTheStoredLanguage() {
    m_defaults->setString(QStringLiteral("german"), Preferences::appLanguage.key);
    // The Localizer was already made in init(), so it has to be told to read the store again
    // before a menu is built.
    m_localizer->reload();
    // Permission is given here, so the list covers the text of the granted state, which is
    // disabled.
    QCOMPARE(describe(*builder().richMenu(content(0, true))),
             QStringList({QStringLiteral("Tavrel [off]"), QStringLiteral("-"),
                          QStringLiteral("Noch kein Zwischenablageverlauf [off]"), QStringLiteral("-"),
                          QStringLiteral("Automatisches Einfügen aktiviert [off]"),
                          QStringLiteral("Globales Tastenkürzel: Shift-Super-V"), QStringLiteral("Sprache >"),
                          QStringLiteral("Einstellungen... Ctrl+,"), QStringLiteral("Verlauf löschen [off]"),
                          QStringLiteral("-"), QStringLiteral("Über Tavrel"),
                          QStringLiteral("Tavrel beenden Ctrl+Q")}));
    // The first menu had no entries and thus no rows. A second one with an entry shows that the
    // language also reaches the tooltips inside a row.
    const auto menu = builder().richMenu(content(1));
    const auto* row = menu->findChild<HistoryRowView*>();
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("copyButton"))->toolTip(),
             QStringLiteral("Kopieren"));
}

void TestStatusMenuBuilder::languageMenuChecksTheStoredChoice_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QStringList>("items");
    // Puts the check mark on one position and an empty box on the others. The language names stay
    // the same in every case, since each is written in its own language; the first item alone is
    // translated.
    const auto items = [](const QString& system, int checked) {
        QStringList names{system,
                          QStringLiteral("English"),
                          QStringLiteral("简体中文"),
                          QStringLiteral("Deutsch"),
                          QStringLiteral("日本語"),
                          QStringLiteral("Français")};
        for (int index = 0; index < names.size(); ++index)
            names[index] += index == checked ? QStringLiteral(" [on]") : QStringLiteral(" [  ]");
        return names;
    };
    const QStringList english{QStringLiteral("en-US")};
    QTest::newRow("nothing stored") << QString() << english << items(QStringLiteral("System"), 0);
    QTest::newRow("german") << QStringLiteral("german") << english << items(QStringLiteral("System"), 3);
    // A stored value that names no known language counts as following the system, so position 0 is
    // checked.
    QTest::newRow("unrecognised") << QStringLiteral("klingon") << english
                                  << items(QStringLiteral("System"), 0);
    // The first item is named in the system's language and not in the stored one: French is
    // checked at position 5, yet the item reads in Chinese.
    QTest::newRow("chinese system") << QStringLiteral("french") << QStringList{QStringLiteral("zh-Hans-CN")}
                                    << items(QStringLiteral("跟随系统"), 5);
}

void TestStatusMenuBuilder::languageMenuChecksTheStoredChoice() {
    QFETCH(QString, stored);
    QFETCH(QStringList, preferred);
    QFETCH(QStringList, items);
    // An empty cell means that the key is not written at all, which is the state of a new user,
    // and not that an empty text is stored.
    if (!stored.isEmpty())
        m_defaults->setString(stored, Preferences::appLanguage.key);
    // Replaces the Localizer from init(), whose system language is fixed to English.
    m_localizer = std::make_unique<Localizer>(*m_defaults, [preferred] { return preferred; });
    const auto menu = builder().richMenu(content(0));
    // Without entries the language item is at 6: name, separator, notice, separator, permission,
    // shortcut, language.
    const QMenu* languages = menu->actions().at(6)->menu();
    QCOMPARE(describe(*languages), items);
    QStringList rawValues;
    // The value to store travels in the action's data, apart from the shown title, so titles can
    // change without touching saved settings.
    for (const QAction* action : languages->actions())
        rawValues << action->data().toString();
    QCOMPARE(rawValues, QStringList({QStringLiteral("system"), QStringLiteral("english"),
                                     QStringLiteral("simplifiedChinese"), QStringLiteral("german"),
                                     QStringLiteral("japanese"), QStringLiteral("french")}));
    // Position 4 is checked in none of the data rows, so this is a real change of choice. The
    // callback must get the raw value and not the title.
    languages->actions().at(4)->trigger();
    QCOMPARE(m_calls, QStringList{QStringLiteral("language:japanese")});
}

void TestStatusMenuBuilder::accessibilityItemShowsTheTrust() {
    const auto trusted = builder().richMenu(content(0, true));
    QAction* granted = actionTitled(*trusted, QStringLiteral("Auto Paste Enabled"));
    // The null check comes first, so a missing item fails the test and does not crash it.
    QVERIFY(granted && !granted->isEnabled());
    const auto untrusted = builder().richMenu(content(0, false));
    QAction* request = actionTitled(*untrusted, QStringLiteral("Enable Auto Paste Permission..."));
    QVERIFY(request && request->isEnabled());
    request->trigger();
    QCOMPARE(m_calls, QStringList{QStringLiteral("permission")});
}

void TestStatusMenuBuilder::aShortcutAnotherProgramHoldsIsSaid() {
    StatusMenuBuilder::Content refused = content(0);
    refused.isShortcutRefused = true;
    // Both forms are built from the same content, since the notice has to appear in either.
    const std::unique_ptr<QMenu> menus[] = {builder().richMenu(refused), builder().plainMenu(refused)};
    for (const std::unique_ptr<QMenu>& menu : menus) {
        const QStringList items = describe(*menu);
        // Without an overflow item the first match is the command. If the title were missing,
        // indexOf() would give -1 and the next line would look at item 0, the name, and fail.
        const qsizetype shortcutItem = items.indexOf(QStringLiteral("Global Shortcut: Shift-Super-V"));
        QCOMPARE(items.value(shortcutItem + 1),
                 QStringLiteral("In use by another program; pick another [off]"));
    }
}

void TestStatusMenuBuilder::aHistoryKeptInMemoryIsSaid() {
    StatusMenuBuilder::Content inMemory = content(0);
    // Both notices are switched on to fix their order: the shortcut, then its refusal, then the
    // notice about the history.
    inMemory.isShortcutRefused = true;
    inMemory.isHistoryInMemoryOnly = true;
    const std::unique_ptr<QMenu> menus[] = {builder().richMenu(inMemory), builder().plainMenu(inMemory)};
    for (const std::unique_ptr<QMenu>& menu : menus) {
        const QStringList items = describe(*menu);
        const qsizetype refusedItem =
            items.indexOf(QStringLiteral("In use by another program; pick another [off]"));
        QCOMPARE(items.value(refusedItem + 1),
                 QStringLiteral("History not saved: kept in memory only [off]"));
    }
    // The counterpart: without the flag the notice must not appear. The lines are joined so that
    // one search covers the whole menu.
    QVERIFY(
        !describe(*builder().richMenu(content(0))).join(u'|').contains(QStringLiteral("History not saved")));
}

void TestStatusMenuBuilder::rowsAreMenuWidthAndReportTheStoredText() {
    auto menuContent = content(2);
    // A tab, a line break and 1,048,576 further letters: a text that cannot be shown as it is, so
    // a row that passed on its shown text would be caught below.
    menuContent.entries[1].text = QStringLiteral("\tlong\nstored text ") + QString(1 << 20, QLatin1Char('q'));
    const auto menu = builder().richMenu(menuContent);
    const QList<HistoryRowView*> rows = menu->findChildren<HistoryRowView*>();
    QCOMPARE(rows.size(), 2);
    // The size is set before the menu has ever been opened, and the huge text must not stretch it.
    QCOMPARE(rows[1]->size(), QSize(370, 34));
    QTest::mouseClick(rows[1]->findChild<QToolButton*>(QStringLiteral("copyButton")), Qt::LeftButton);
    QCOMPARE(m_calls, QStringList{QStringLiteral("copy:") + menuContent.entries[1].text});
}

void TestStatusMenuBuilder::rowsFillTheOpenMenu() {
    const auto menu = builder().richMenu(content(2));
    // The menu gives its rows their final width when it is laid out for showing, so it has to be
    // open before anything is measured.
    menu->popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // The panel frame and the horizontal margin each occur on the left and the right, hence the
    // factor of two. What remains of the menu's width belongs to the items.
    const int margins = 2 * (menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu.get()) +
                             menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu.get()));
    // The command items are wider than a row of its own width.
    QVERIFY(menu->width() - margins > HistoryRowView::menuRowWidth);
    for (const HistoryRowView* row : menu->findChildren<HistoryRowView*>()) {
        QCOMPARE(row->width(), menu->width() - margins);
        // right() is the last pixel inside the button, so 9 leaves a gap of 8: in a row 400 wide
        // the button ends at 391, and pixels 392 to 399 stay free. The buttons must move along
        // when the row is stretched.
        QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("deleteButton"))->geometry().right(),
                 row->width() - 9);
    }
    menu->close();
}

void TestStatusMenuBuilder::copyLeavesTheMenuOpenPasteAndDeleteCloseItFirst() {
    const auto menu = builder().richMenu(content(3));
    m_menuAtCall = menu.get();
    // Opens the menu before every click, because pasting and deleting close it. Each opening also
    // logs "willOpen", so the checks below read the last call.
    const auto click = [&menu](int row, const char* button) {
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QTest::mouseClick(menu->findChildren<HistoryRowView*>().at(row)->findChild<QToolButton*>(
                              QString::fromLatin1(button)),
                          Qt::LeftButton);
    };
    click(0, "copyButton");
    QCOMPARE(m_calls.last(), QStringLiteral("copy:entry 0"));
    // Copying keeps the menu open both while the callback runs and afterwards, so several entries
    // can be copied in turn.
    QVERIFY(m_menuVisibleAtCall);
    QVERIFY(menu->isVisible());
    click(1, "pasteButton");
    QCOMPARE(m_calls.last(), QStringLiteral("paste:entry 1"));
    // The menu must already be hidden when the callback starts. A check after the click alone
    // would also accept a menu that closes too late.
    QVERIFY(!m_menuVisibleAtCall);
    click(2, "deleteButton");
    QCOMPARE(m_calls.last(), QStringLiteral("delete:entry 2"));
    QVERIFY(!m_menuVisibleAtCall);
    // A click on the row itself, outside the small buttons, does the same as its paste button.
    click(2, "rowButton");
    QCOMPARE(m_calls.last(), QStringLiteral("paste:entry 2"));
    QVERIFY(!m_menuVisibleAtCall);
}

void TestStatusMenuBuilder::overflowClosesTheMenuBeforeThePopupOpens() {
    const auto menu = builder().richMenu(content(11));
    m_menuAtCall = menu.get();
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // Drops the "willOpen" logged by opening, so that the comparison below sees the overflow
    // action alone.
    m_calls.clear();
    // Position 12 is the overflow item. trigger() goes round the menu's mouse handling, which
    // would hide the menu by itself, so it is the item's own handler that has to close it.
    menu->actions().at(12)->trigger();
    QCOMPARE(m_calls, QStringList{QStringLiteral("popup")});
    QVERIFY(!m_menuVisibleAtCall);
}

void TestStatusMenuBuilder::plainRowsOfferCopyPasteAndDelete() {
    auto menuContent = content(2);
    menuContent.entries[0].text = QStringLiteral("  first\nstored  ");
    m_defaults->setString(QStringLiteral("french"), Preferences::appLanguage.key);
    m_localizer->reload();
    const auto menu = builder().plainMenu(menuContent);
    const QMenu* row = menu->actions().at(2)->menu();
    // The title trims the ends and turns the line break into a space, giving one line from "
    // first\nstored  ".
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("first stored"));
    QCOMPARE(describe(*row),
             QStringList({QStringLiteral("Copier"), QStringLiteral("Coller"), QStringLiteral("Supprimer")}));
    for (QAction* action : row->actions())
        action->trigger();
    // The callbacks must get the text as stored, with its spaces and line break, and not the
    // tidied title.
    const QString stored = menuContent.entries[0].text;
    QCOMPARE(m_calls, QStringList({QStringLiteral("copy:") + stored, QStringLiteral("paste:") + stored,
                                   QStringLiteral("delete:") + stored}));
}

void TestStatusMenuBuilder::plainRowTitlesAreShortAndLiteral() {
    auto menuContent = content(2);
    menuContent.entries[0].text = QStringLiteral("Tom & Jerry & snake_case");
    // 10,485,760 letters, to make sure that a huge entry still gets a short title.
    menuContent.entries[1].text = QString(qsizetype(10) * 1024 * 1024, QLatin1Char('w'));
    const auto menu = builder().plainMenu(menuContent);
    // The first "&" is doubled and leaves Qt as "_&", a mark on a plain "&", so one "&" is seen.
    // Later ones are passed on unchanged and stay single. A doubled "_" reads as one.
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Tom && Jerry & snake__case"));
    // A cut title has 61 characters: the first 60 of the text and an ellipsis.
    QCOMPARE(menu->actions().at(3)->text(), QString(60, QLatin1Char('w')) + QChar(0x2026));
}

void TestStatusMenuBuilder::textsFromOutsideShowAsWritten_data() {
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("richTitle");
    // Qt exports the first "&" as the mark "_" and passes "_" on; a D-Bus tray reads "_" as a mark.
    QTest::addColumn<QString>("plainTitle");
    QTest::newRow("ampersand") << QStringLiteral("&") << QStringLiteral("Global Shortcut: Alt-Shift-&&")
                               << QStringLiteral("Global Shortcut: Alt-Shift-&&");
    QTest::newRow("underscore") << QStringLiteral("_") << QStringLiteral("Global Shortcut: Alt-Shift-_")
                                << QStringLiteral("Global Shortcut: Alt-Shift-__");
}

void TestStatusMenuBuilder::textsFromOutsideShowAsWritten() {
    QFETCH(QString, keyText);
    QFETCH(QString, richTitle);
    QFETCH(QString, plainTitle);
    // Eleven entries bring in the overflow item, so both places that show the key text are tested.
    auto menuContent = content(11);
    // The third value is the text shown for the key, so a special character in it lands at the end
    // of the title after "Alt-Shift-".
    menuContent.shortcut = {26, CarbonModifier::optionKey | CarbonModifier::shiftKey, keyText};
    const auto rich = builder().richMenu(menuContent);
    const auto plain = builder().plainMenu(menuContent);
    // The overflow item and the shortcut item both name the shortcut.
    QCOMPARE(describe(*rich).count(richTitle), 2);
    QCOMPARE(describe(*plain).count(plainTitle), 2);
}

void TestStatusMenuBuilder::commandsReachTheirActions() {
    // One entry is needed: "Clear History" is disabled without any, and triggering a disabled
    // action does nothing. It also avoids an overflow item with the same title as the shortcut
    // command.
    const auto menu = builder().richMenu(content(1));
    for (const char* title :
         {"Global Shortcut: Shift-Super-V", "Preferences...", "Clear History", "About Tavrel", "Quit Tavrel"})
        actionTitled(*menu, QString::fromLatin1(title))->trigger();
    // The shortcut item opens the preferences too, hence the name twice. The menu was never
    // opened, so there is no "willOpen".
    QCOMPARE(m_calls,
             QStringList({QStringLiteral("preferences"), QStringLiteral("preferences"),
                          QStringLiteral("clear"), QStringLiteral("about"), QStringLiteral("quit")}));
}

void TestStatusMenuBuilder::openingTheMenuIsReported() {
    for (const auto& menu : {builder().richMenu(content(1)), builder().plainMenu(content(1))}) {
        m_calls.clear();
        menu->popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        // Comparing the whole log also catches a report that comes twice for one opening.
        QCOMPARE(m_calls, QStringList{QStringLiteral("willOpen")});
        menu->close();
    }
}

void TestStatusMenuBuilder::arrowsReachEachRichRowAndEnterPastesIt() {
    const auto menu = builder().richMenu(content(3));
    menu->popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    const QList<HistoryRowView*> rows = menu->findChildren<HistoryRowView*>();
    QCOMPARE(rows.size(), 3);
    for (int index = 0; index < 3; ++index) {
        // The first press must land on row 0, so the disabled name and the separator are skipped.
        QTest::keyClick(menu.get(), Qt::Key_Down);
        // Checks all rows after each press, so a row that keeps its highlight when the selection
        // moves on is noticed.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(rows.at(row)->isHighlighted(), row == index);
    }
    QTest::keyClick(menu.get(), Qt::Key_Return);
    // The keys went to the menu and not to a row, so the menu has to pass Enter on to the
    // highlighted row, which is the third.
    QCOMPARE(m_calls, QStringList({QStringLiteral("willOpen"), QStringLiteral("paste:entry 2")}));
    QTRY_VERIFY(!menu->isVisible());
}

void TestStatusMenuBuilder::keyEquivalentsActWhileTheMenuIsOpen() {
    for (const auto& [key, call] : {std::pair{Qt::Key_Comma, QStringLiteral("preferences")},
                                    std::pair{Qt::Key_Q, QStringLiteral("quit")}}) {
        // A fresh menu for each key, because the command closes the one it was pressed in.
        const auto menu = builder().richMenu(content(1));
        menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        m_calls.clear();
        QTest::keyClick(menu.get(), key, Qt::ControlModifier);
        QCOMPARE(m_calls, QStringList{call});
        QTRY_VERIFY(!menu->isVisible());
    }
}

void TestStatusMenuBuilder::screenReadersNameRichRowsByTheirShownText() {
    // An ampersand, markup, loose white space and 500 characters: texts that could be changed on
    // the way to a screen reader.
    const QStringList texts{QStringLiteral("Tom & Jerry"), QStringLiteral("<b>bold</b>"),
                            QStringLiteral("\n two\nlines "), QStringLiteral("long ").repeated(100)};
    StatusMenuBuilder::Content menuContent;
    for (const QString& text : texts)
        menuContent.entries.append({text, 0});
    const auto menu = builder().richMenu(menuContent);
    const QList<HistoryRowView*> rows = menu->findChildren<HistoryRowView*>();
    QAccessibleInterface* accessibleMenu = QAccessible::queryAccessibleInterface(menu.get());
    // The name item and a separator come first.
    const QStringList shown{QStringLiteral("Tom & Jerry"), QStringLiteral("<b>bold</b>"),
                            QStringLiteral("two lines"), rows[3]->findChild<ElidedLabel*>()->shownText()};
    for (int index = 0; index < texts.size(); ++index) {
        // Accessible children are counted like the menu's items, so entry 0 is child 2.
        QAccessibleInterface* item = accessibleMenu->child(index + 2);
        QCOMPARE(item->role(), QAccessible::MenuItem);
        QCOMPARE(item->text(QAccessible::Name), shown[index]);
    }
    // Makes sure that the long text was really cut. Otherwise the comparison above would also pass
    // with the full text.
    QVERIFY(shown[3].endsWith(QChar(0x2026)));
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStatusMenuBuilder)
#include "TestStatusMenuBuilder.moc"
