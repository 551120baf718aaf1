#pragma once

#include "model/ClipboardEntry.h"
#include "model/KeyboardShortcut.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Localizer;
class QMenu;

// Builds the status menu anew each time, in two forms: the rich one that Tavrel pops up itself,
// with interactive history rows, and a plain-action one for trays that export menus over D-Bus,
// which drops widget rows.
class StatusMenuBuilder {
public:
    using TextCallback = std::function<void(const QString&)>;
    using Action = std::function<void()>;

    struct Actions {
        TextCallback copy;
        TextCallback paste;
        TextCallback deleteText;
        Action showHistoryPopupFromMenu;
        Action requestAccessibilityPermission;
        Action openPreferences;
        // Receives the chosen language's raw value.
        TextCallback setLanguage;
        Action clearHistory;
        Action showAbout;
        Action quit;
        Action menuWillOpen;
    };

    struct Content {
        QList<ClipboardEntry> entries;
        bool isProcessTrusted = false;
        KeyboardShortcut shortcut;
        bool isShortcutRefused = false;
        bool isHistoryInMemoryOnly = false;
    };

    // The menu shows this many of the newest entries; the popup shows them all.
    static constexpr qsizetype maxRows = 10;

    StatusMenuBuilder(const Localizer& localizer, Actions actions);

    std::unique_ptr<QMenu> richMenu(const Content& content) const;
    // Each history row is an item whose submenu offers Copy, Paste and Delete.
    std::unique_ptr<QMenu> plainMenu(const Content& content) const;

private:
    // Writes a text from outside into a label so that the menu shows it as written.
    using LiteralLabel = QString (*)(QString);

    std::unique_ptr<QMenu> newMenu() const;
    void addName(QMenu& menu) const;
    void addRichRows(QMenu& menu, const Content& content) const;
    void addPlainRows(QMenu& menu, const Content& content) const;
    void addOverflowOrEmptyText(QMenu& menu, const Content& content, LiteralLabel literal) const;
    void addSettingsAndCommands(QMenu& menu, const Content& content, LiteralLabel literal) const;
    void addKeyEquivalents(QMenu& menu) const;
    void addLanguageMenu(QMenu& menu) const;

    const Localizer& m_localizer;
    Actions m_actions;
};
