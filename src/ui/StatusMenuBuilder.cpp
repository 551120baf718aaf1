/*
 * Builds the tray menu in two forms from the same content: a rich one with widget rows for the
 * program to pop up, and a plain one of ordinary items and submenus for a D-Bus tray. Both go
 * through the same steps for name, overflow and commands, and differ in their rows, in how literal
 * text is escaped and in the key shortcuts. A finished menu is a snapshot: new content needs a new
 * menu. The callbacks are copied into the connections, so a menu does not reach back into the
 * builder for them.
 */
#include "ui/StatusMenuBuilder.h"

#include "i18n/Localizer.h"
#include "model/AppName.h"
#include "ui/HistoryRowView.h"
#include "ui/MnemonicText.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

namespace {

// A D-Bus menu shows an item's whole title: keep plain row titles to one short line.
constexpr qsizetype plainRowTitleLength = 60;

// Cut first and escaped afterwards, so the limit counts the text's own characters and the cut
// cannot split an escape. A text of 75 units becomes its first 60 and an ellipsis.
QString plainRowTitle(const QString& displayText) {
    if (displayText.size() <= plainRowTitleLength)
        return MnemonicText::literalForDBusMenu(displayText);
    QString title = displayText.left(plainRowTitleLength);
    // A character outside the basic plane takes two units. If the cut falls between them, the lone
    // first half is dropped, leaving 59 units and the ellipsis.
    if (title.back().isHighSurrogate())
        title.chop(1);
    return MnemonicText::literalForDBusMenu(title + QChar(0x2026));
}

// The menu owns the item and is also the connection's context, so the copied callback goes when
// the menu does. The lambda drops the checked flag that triggered passes.
QAction* addAction(QMenu& menu, const QString& title, const std::function<void()>& action) {
    QAction* item = menu.addAction(title);
    QObject::connect(item, &QAction::triggered, &menu, [action] { action(); });
    return item;
}

// Qt matches a menu item's shortcut only in a window's menu bar, and a tray menu has none: while
// the menu is open, its items' shortcuts are matched here.
class KeyEquivalents : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The cast relies on this filter being installed on menus only. Just the menu's own items
        // are searched, not those of its submenus.
        auto* menu = static_cast<QMenu*>(watched);
        const QKeySequence pressed(static_cast<const QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                // Closed before the action runs, so that whatever it opens does not meet an open
                // popup. Nothing of the menu is touched after the trigger, which may lead to its
                // replacement.
                menu->close();
                action->trigger();
                return true;
            }
        }
        // Keys without a match, such as the arrows and Enter, go on to the menu's own handling.
        return false;
    }
};

} // namespace

StatusMenuBuilder::StatusMenuBuilder(const Localizer& localizer, Actions actions)
    : m_localizer(localizer)
    , m_actions(std::move(actions)) {
}

std::unique_ptr<QMenu> StatusMenuBuilder::richMenu(const Content& content) const {
    auto menu = newMenu();
    addName(*menu);
    addRichRows(*menu, content);
    addOverflowOrEmptyText(*menu, content, MnemonicText::literal);
    addSettingsAndCommands(*menu, content, MnemonicText::literal);
    // Must come last: it looks up items that addSettingsAndCommands has named.
    addKeyEquivalents(*menu);
    return menu;
}

std::unique_ptr<QMenu> StatusMenuBuilder::plainMenu(const Content& content) const {
    auto menu = newMenu();
    addName(*menu);
    addPlainRows(*menu, content);
    addOverflowOrEmptyText(*menu, content, MnemonicText::literalForDBusMenu);
    addSettingsAndCommands(*menu, content, MnemonicText::literalForDBusMenu);
    return menu;
}

std::unique_ptr<QMenu> StatusMenuBuilder::newMenu() const {
    auto menu = std::make_unique<QMenu>();
    // Fires when this very menu opens. Actions lent to StatusItem's exported menu open with that
    // one, which has its own signal.
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(),
                     [menuWillOpen = m_actions.menuWillOpen] { menuWillOpen(); });
    return menu;
}

void StatusMenuBuilder::addName(QMenu& menu) const {
    menu.addAction(appName)->setEnabled(false);
    menu.addSeparator();
}

void StatusMenuBuilder::addRichRows(QMenu& menu, const Content& content) const {
    // A click inside a widget row does not close the menu: paste and delete close it themselves,
    // copy leaves it open.
    QPointer<QMenu> guardedMenu(&menu);
    // Wraps a callback so that the menu closes before it runs. The guard turns null if the menu
    // has been deleted, and the callback still runs then.
    const auto closingMenu = [guardedMenu](const TextCallback& callback) {
        return [guardedMenu, callback](const QString& text) {
            if (guardedMenu)
                guardedMenu->close();
            callback(text);
        };
    };
    const HistoryRowView::Callbacks callbacks{m_actions.copy, closingMenu(m_actions.paste),
                                              closingMenu(m_actions.deleteText)};
    QList<std::pair<QAction*, HistoryRowView*>> rows;
    // Entries beyond maxRows get no row; addOverflowOrEmptyText offers the way to them.
    for (qsizetype index = 0; index < std::min(content.entries.size(), maxRows); ++index) {
        auto* row = new HistoryRowView(m_localizer, content.entries[index].text, HistoryRowView::menuRowWidth,
                                       callbacks);
        auto* rowAction = new QWidgetAction(&menu);
        // The action takes ownership of the row, and the menu owns the action, so everything goes
        // with the menu.
        rowAction->setDefaultWidget(row);
        // Never drawn in place of the row, but screen readers name the menu item by it.
        rowAction->setText(MnemonicText::literal(row->shownText()));
        // From the keyboard, Enter on a row pastes it, as its paste button does.
        QObject::connect(rowAction, &QAction::triggered, row, &HistoryRowView::paste);
        menu.addAction(rowAction);
        rows.append({rowAction, row});
    }
    // The menu draws no highlight under a row of its own: the arrows light the row itself.
    QObject::connect(&menu, &QMenu::hovered, &menu, [rows](QAction* hovered) {
        // Each hover sets every row, so moving on to a command, which matches none, turns off the
        // row that was lit. The plain pointers in the list stay valid because the menu is the
        // connection's context and owns both.
        for (const auto& [action, row] : rows)
            row->setHighlighted(action == hovered);
    });
}

// Here each entry becomes a submenu with copy, paste and delete, which takes the place of the
// buttons a widget row has.
void StatusMenuBuilder::addPlainRows(QMenu& menu, const Content& content) const {
    const QString untitled = m_localizer.localized(LocalizedTextKey::untitled);
    for (qsizetype index = 0; index < std::min(content.entries.size(), maxRows); ++index) {
        // The callbacks get their own copy of the full text; shortening affects only the title.
        const QString text = content.entries[index].text;
        QMenu* row = menu.addMenu(plainRowTitle(HistoryRowView::displayText(text, untitled)));
        addAction(*row, m_localizer.localized(LocalizedTextKey::copyLabel),
                  [copy = m_actions.copy, text] { copy(text); });
        addAction(*row, m_localizer.localized(LocalizedTextKey::pasteLabel),
                  [paste = m_actions.paste, text] { paste(text); });
        addAction(*row, m_localizer.localized(LocalizedTextKey::deleteLabel),
                  [deleteText = m_actions.deleteText, text] { deleteText(text); });
    }
}

void StatusMenuBuilder::addOverflowOrEmptyText(QMenu& menu, const Content& content,
                                               LiteralLabel literal) const {
    // An empty history shows a disabled line. Exactly maxRows entries add nothing, and one more
    // adds the item that opens the full history. The separator follows in all three cases.
    if (content.entries.isEmpty()) {
        menu.addAction(m_localizer.localized(LocalizedTextKey::emptyHistory))->setEnabled(false);
    } else if (content.entries.size() > maxRows) {
        QPointer<QMenu> guardedMenu(&menu);
        addAction(menu, literal(m_localizer.shortcutItemTitle(content.shortcut)),
                  [guardedMenu, show = m_actions.showHistoryPopupFromMenu] {
                      if (guardedMenu)
                          guardedMenu->close();
                      show();
                  });
    }
    menu.addSeparator();
}

void StatusMenuBuilder::addSettingsAndCommands(QMenu& menu, const Content& content,
                                               LiteralLabel literal) const {
    // The first line tells the state of automatic pasting: a disabled confirmation once permission
    // is there, otherwise an item that asks for it.
    if (content.isProcessTrusted) {
        menu.addAction(m_localizer.localized(LocalizedTextKey::autoPasteGranted))->setEnabled(false);
    } else {
        addAction(menu, m_localizer.localized(LocalizedTextKey::enableAutoPastePermission),
                  m_actions.requestAccessibilityPermission);
    }
    // The title can contain the shortcut's key, and an ampersand there would be read as a mnemonic
    // mark. The caller therefore passes the escaping that suits its kind of menu.
    addAction(menu, literal(m_localizer.shortcutItemTitle(content.shortcut)), m_actions.openPreferences);
    if (content.isShortcutRefused)
        menu.addAction(m_localizer.localized(LocalizedTextKey::shortcutInUse))->setEnabled(false);
    if (content.isHistoryInMemoryOnly)
        menu.addAction(m_localizer.localized(LocalizedTextKey::historyNotSavedItem))->setEnabled(false);
    addLanguageMenu(menu);
    // Named so that addKeyEquivalents can find the item whatever language its title is in.
    addAction(menu, m_localizer.localized(LocalizedTextKey::preferencesItem), m_actions.openPreferences)
        ->setObjectName(QStringLiteral("preferencesItem"));
    addAction(menu, m_localizer.localized(LocalizedTextKey::clearHistoryItem), m_actions.clearHistory)
        ->setEnabled(!content.entries.isEmpty());
    menu.addSeparator();
    addAction(menu, m_localizer.localized(LocalizedTextKey::aboutItem), m_actions.showAbout);
    addAction(menu, m_localizer.localized(LocalizedTextKey::quitItem), m_actions.quit)
        ->setObjectName(QStringLiteral("quitItem"));
}

// Only Tavrel's own menu can act on them; a D-Bus tray would show shortcuts that do nothing.
void StatusMenuBuilder::addKeyEquivalents(QMenu& menu) const {
    // The lookups are not checked for null, so both named items must already be in the menu.
    menu.findChild<QAction*>(QStringLiteral("preferencesItem"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu.findChild<QAction*>(QStringLiteral("quitItem"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // As a child of the menu, the filter lives exactly as long as it is needed.
    menu.installEventFilter(new KeyEquivalents(&menu));
}

void StatusMenuBuilder::addLanguageMenu(QMenu& menu) const {
    QMenu* languageMenu = menu.addMenu(m_localizer.localized(LocalizedTextKey::languageLabel));
    // An action group is exclusive by default, so one language at a time carries the mark.
    auto* group = new QActionGroup(languageMenu);
    const AppLanguage stored = m_localizer.language();
    for (const AppLanguage language : AppLanguages::allCases) {
        const QString rawValue = AppLanguages::rawValue(language);
        QAction* item = addAction(*languageMenu, m_localizer.displayName(language),
                                  [setLanguage = m_actions.setLanguage, rawValue] { setLanguage(rawValue); });
        item->setCheckable(true);
        // Setting the mark emits toggled, not triggered, so building the menu does not call
        // setLanguage.
        item->setChecked(language == stored);
        item->setData(rawValue);
        group->addAction(item);
    }
}
