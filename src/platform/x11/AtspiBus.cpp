#include "platform/x11/AtspiBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <atspi/atspi.h>

namespace {

// libatspi's connection to the accessibility bus, once it is connected.
DBusConnection* accessibilityBus = nullptr;

} // namespace

namespace AtspiBus {

std::optional<bool> isRunning() {
    const QDBusConnection sessionBus = QDBusConnection::sessionBus();
    if (!sessionBus.isConnected())
        return false;
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << QStringLiteral("org.a11y.Bus");
    const QDBusMessage answer = sessionBus.call(question, QDBus::Block, callTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    return answer.arguments().constFirst().toBool();
}

bool connect() {
    if (accessibilityBus)
        return true;
    // atspi_init counts as done even when it finds no bus, and every later call into libatspi
    // then aborts the program: it runs only once the bus has been reached.
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus)
        return false;
    atspi_set_main_context(g_main_context_get_thread_default());
    atspi_init();
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    accessibilityBus = bus;
    keepConnectionsOnWorker();
    return true;
}

void keepConnectionsOnWorker() {
    if (!accessibilityBus)
        return;
    GMainContext* context = g_main_context_get_thread_default();
    // A worker that takes over from an earlier one gets libatspi's idle work here too.
    atspi_set_main_context(context);
    atspi_dbus_connection_setup_with_g_main(accessibilityBus, context);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return;
    for (guint i = 0; i < desktop->children->len; ++i) {
        const auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i));
        if (application && application->parent.app && application->parent.app->bus)
            atspi_dbus_connection_setup_with_g_main(application->parent.app->bus, context);
    }
    g_object_unref(desktop);
}

} // namespace AtspiBus
