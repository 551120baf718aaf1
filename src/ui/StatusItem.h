#pragma once

#include "platform/TrayKind.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;
class Workspace;

// Tavrel's presence in the tray. Trays differ on Linux and Qt picks silently: an XEmbed tray lets
// Qt draw our menus, while a StatusNotifierItem tray gets the menu over D-Bus, which drops widget
// rows, and a menu given to it can no longer be popped up by the program. So the rich menu is
// never given to the tray: it is popped up here at the icon (or the pointer) on activation, and a
// D-Bus tray also gets the plain-action menu as its context menu. That menu is exported once and
// refilled in place: only changes to the exported menu itself tell the tray to fetch it again.
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(TrayKind trayKind, QObject* parent = nullptr);
    ~StatusItem() override;

    // Asks the desktop which tray Qt uses here, without waiting for the answer; trayKindChanged
    // tells when the kind differs.
    void detectTrayKind(Workspace& workspace);
    // Where a menu of the given size opens beside the icon: below it, or above it when the icon
    // sits in the lower half of the screen.
    static QPoint menuPosition(QRect iconGeometry, QSize menuSize, QRect screenArea);

    TrayKind trayKind() const { return m_trayKind; }
    QSystemTrayIcon& trayIcon() { return m_trayIcon; }
    QMenu* menu() const { return m_menu.get(); }
    QMenu* plainMenu() const { return m_plainMenu.get(); }
    // The menu a D-Bus tray shows: the plain menu's items, once the tray is known to be one.
    QMenu& exportedMenu() { return *m_exportedMenu; }

    // Replaces both menus; the old ones are deleted later, since one of their rows may be calling.
    void setMenus(std::unique_ptr<QMenu> menu, std::unique_ptr<QMenu> plainMenu);
    // Opens the rich menu at the icon, or at the pointer when the tray does not tell where it is.
    void popUpMenu();

Q_SIGNALS:
    void trayKindChanged();
    // A D-Bus tray is about to show the exported menu.
    void exportedMenuWillOpen();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void trayKindFound(TrayKind kind);
    void exportPlainMenu();

    TrayKind m_trayKind;
    // Outlives the tray icon, which refers to it.
    std::unique_ptr<QMenu> m_exportedMenu;
    QSystemTrayIcon m_trayIcon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QMenu> m_plainMenu;
};
