#pragma once

#include <functional>

class QDBusConnection;
class QObject;

// The kind of tray the desktop shows Tavrel's icon in. Qt picks silently: a StatusNotifierItem
// over D-Bus when the session bus has a host for it, else an XEmbed icon.
enum class TrayKind { xembed, statusNotifier };

namespace TrayKinds {

using Answer = std::function<void(TrayKind)>;

// Asks the session bus the question Qt asks, without waiting. The answer comes on a later turn
// of the main loop unless the context is gone by then; never without a session bus.
void askSessionBus(QObject& context, Answer answer);
// The same question on the given bus; no watcher, or one without a host, means XEmbed.
void ask(const QDBusConnection& bus, QObject& context, Answer answer);

} // namespace TrayKinds
