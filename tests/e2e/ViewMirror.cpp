/*
 * Builds Tavrel's menu and preferences window from the program's own classes and returns where
 * their parts lie. Both share settings in a temporary folder and a fake hot key service. Each call
 * builds its widget, lays it out and destroys it, so only plain geometry is handed back.
 */
#include "ViewMirror.h"

#include "ui/PreferencesWindowController.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/StatusMenuBuilder.h"

#include <QLayout>
#include <QMenu>
#include <QWidgetAction>

// Members are made in the order of their declaration: the folder must precede the stores that take
// paths in it, and the log the hot keys.
ViewMirror::ViewMirror()
    : m_defaults(m_folder.filePath(QStringLiteral("Tavrel.conf")))
    , m_localizer(m_defaults)
    , m_store(m_defaults, m_folder.filePath(QStringLiteral("data")))
    , m_hotKeys(m_log)
    , m_shortcutController(m_hotKeys, m_defaults, [] {}) {
}

ViewMirror::MenuLayout ViewMirror::menu(const QList<ClipboardEntry>& entries, bool isProcessTrusted) {
    const StatusMenuBuilder builder(m_localizer, {});
    const std::unique_ptr<QMenu> menu =
        builder.richMenu({entries, isProcessTrusted, KeyboardShortcut::defaultShortcut()});
    // Applies style and fonts before anything is measured.
    menu->ensurePolished();
    MenuLayout layout;
    layout.size = menu->sizeHint();
    const QString preferences = m_localizer.localized(LocalizedTextKey::preferencesItem);
    for (QAction* action : menu->actions()) {
        if (action->text() == preferences)
            layout.preferencesItem = menu->actionGeometry(action);
        // The history rows are the menu's only widget items.
        if (qobject_cast<QWidgetAction*>(action))
            layout.historyRows.append(menu->actionGeometry(action));
    }
    return layout;
}

QRect ViewMirror::shortcutRecorder() {
    PreferencesWindowController window(
        m_shortcutController, m_hotKeys, m_store, m_defaults, m_localizer, [] {}, [] {});
    window.ensurePolished();
    // A window that is never shown gets no layout pass by itself; without this the button's
    // geometry would not be set yet.
    window.layout()->activate();
    return window.shortcutRecorder()->geometry();
}
