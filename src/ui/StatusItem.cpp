/*
 * Keeps the tray icon and its menus, and decides which menu an activation opens. setMenus takes
 * over a rich and a plain menu; the rich one is popped up here, while the plain one's actions are
 * lent to the exported menu when the tray is a D-Bus one. A newly detected tray kind is only
 * stored and announced: the export follows with the next setMenus call.
 */
#include "ui/StatusItem.h"

#include "model/AppName.h"
#include "platform/Workspace.h"
#include "ui/SymbolIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QScreen>

namespace {

// Releases the pointer so that the menu is deleted by the event loop, not at the end of this
// function, and hides it so that it does not stay open until then.
void retire(std::unique_ptr<QMenu> menu) {
    if (!menu)
        return;
    menu->hide();
    menu.release()->deleteLater();
}

} // namespace

StatusItem::StatusItem(TrayKind trayKind, QObject* parent)
    : QObject(parent)
    , m_trayKind(trayKind)
    , m_exportedMenu(std::make_unique<QMenu>()) {
    connect(m_exportedMenu.get(), &QMenu::aboutToShow, this, &StatusItem::exportedMenuWillOpen);
    const QPalette palette = QGuiApplication::palette();
    m_trayIcon.setIcon(SymbolIcon::haloIcon(QStringLiteral("doc.on.clipboard"),
                                            palette.color(QPalette::WindowText),
                                            palette.color(QPalette::Window)));
    m_trayIcon.setToolTip(appName);
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &StatusItem::activated);
}

StatusItem::~StatusItem() {
    m_trayIcon.setContextMenu(nullptr);
}

void StatusItem::detectTrayKind(Workspace& workspace) {
    workspace.findTrayKind(*this, [this](TrayKind kind) { trayKindFound(kind); });
}

void StatusItem::trayKindFound(TrayKind kind) {
    // An answer that confirms the assumed kind stays silent.
    if (kind == m_trayKind)
        return;
    m_trayKind = kind;
    Q_EMIT trayKindChanged();
}

// On a screen 1080 high the centre is at 539. An icon 24 high at y 1050 has its centre at 1061, so
// a menu 200 high opens at 850. With the icon at y 4, bottom() is 27 and the menu starts at 28,
// right under it.
QPoint StatusItem::menuPosition(QRect iconGeometry, QSize menuSize, QRect screenArea) {
    if (iconGeometry.center().y() > screenArea.center().y())
        return {iconGeometry.left(), iconGeometry.top() - menuSize.height()};
    return {iconGeometry.left(), iconGeometry.bottom() + 1};
}

void StatusItem::setMenus(std::unique_ptr<QMenu> menu, std::unique_ptr<QMenu> plainMenu) {
    // After the swaps the parameters hold the old menus. The exported menu is refilled from the
    // new one before the old ones are retired, so it does not keep showing actions about to be
    // deleted.
    std::swap(m_menu, menu);
    std::swap(m_plainMenu, plainMenu);
    exportPlainMenu();
    retire(std::move(menu));
    retire(std::move(plainMenu));
}

// The items stay owned by the plain menu, so an item that is calling outlives the refill.
void StatusItem::exportPlainMenu() {
    if (m_trayKind != TrayKind::statusNotifier || !m_plainMenu)
        return;
    m_exportedMenu->clear();
    m_exportedMenu->addActions(m_plainMenu->actions());
    if (m_trayIcon.contextMenu() != m_exportedMenu.get())
        m_trayIcon.setContextMenu(m_exportedMenu.get());
}

void StatusItem::popUpMenu() {
    if (!m_menu)
        return;
    const QRect iconGeometry = m_trayIcon.geometry();
    if (iconGeometry.isEmpty()) {
        m_menu->popup(QCursor::pos());
        return;
    }
    const QScreen* screen = QGuiApplication::screenAt(iconGeometry.center());
    const QRect screenArea = screen ? screen->geometry() : QRect();
    m_menu->popup(menuPosition(iconGeometry, m_menu->sizeHint(), screenArea));
}

void StatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    // A D-Bus tray opens the plain menu itself on a context click.
    if (reason == QSystemTrayIcon::Context && m_trayKind == TrayKind::statusNotifier)
        return;
    // On other trays a context click ends up here too, like a plain click.
    popUpMenu();
}
