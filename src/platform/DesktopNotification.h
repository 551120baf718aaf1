#pragma once

#include <QString>

// A message in the desktop's notification bubble (org.freedesktop.Notifications).
namespace DesktopNotification {

// Sends it without waiting for any answer, and only to a notification server that runs already:
// none is started for it. Does nothing without a session bus.
void send(const QString& summary, const QString& body);

} // namespace DesktopNotification
