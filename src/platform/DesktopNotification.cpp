/*
 * Builds one Notify call for the session bus's notification service and posts it without looking
 * at a reply, so the caller never learns whether a bubble appeared.
 */
#include "platform/DesktopNotification.h"

#include "model/AppName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

// The server's own choice of how long the bubble stays.
constexpr int serverTimeout = -1;

} // namespace

namespace DesktopNotification {

void send(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify.setAutoStartService(false);
    // Notify takes its arguments by position and D-Bus type, so the zero must stay a uint. As the
    // id to replace, zero asks for a new bubble.
    notify << appName << uint(0) << QStringLiteral("edit-paste") << summary << body << QStringList()
           << QVariantMap() << serverTimeout;
    bus.send(notify);
}

} // namespace DesktopNotification
