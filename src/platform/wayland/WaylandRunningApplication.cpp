#include "platform/wayland/WaylandRunningApplication.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/foreign-toplevel-client.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstring>

namespace {

// Whether the id is one Qt gives this program's own windows: on Wayland the desktop file's name,
// else the executable's; on X (XWayland) the application's name, as the class part of WM_CLASS,
// which the compositor reports as the id.
bool isOwnApplicationId(const QString& applicationId) {
    if (applicationId.isEmpty())
        return false;
    QString desktopFile = QGuiApplication::desktopFileName();
    if (desktopFile.endsWith(QStringLiteral(".desktop")))
        desktopFile.chop(int(std::strlen(".desktop")));
    const QString names[] = {desktopFile, QFileInfo(QCoreApplication::applicationFilePath()).baseName(),
                             QCoreApplication::applicationName()};
    for (const QString& name : names) {
        if (!name.isEmpty() && name.compare(applicationId, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

WaylandRunningApplication::WaylandRunningApplication(std::shared_ptr<WaylandConnection> connection,
                                                     zwlr_foreign_toplevel_handle_v1* toplevel)
    : m_connection(std::move(connection))
    , m_toplevel(toplevel) {
}

void WaylandRunningApplication::activate() {
    if (isGone() || !m_connection->seat())
        return;
    zwlr_foreign_toplevel_handle_v1_activate(m_toplevel, m_connection->seat());
    m_connection->flush();
}

void WaylandRunningApplication::setApplicationId(const QString& applicationId) {
    m_applicationId = applicationId;
    m_processIdentifier = isOwnApplicationId(applicationId) ? QCoreApplication::applicationPid() : 0;
}
