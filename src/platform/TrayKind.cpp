/*
 * Asks the StatusNotifierWatcher over D-Bus for one boolean property and turns the reply into a
 * TrayKind. The session bus entry point only picks the bus; the general one sends the call and
 * delivers the answer through a watcher tied to the context.
 */
#include "platform/TrayKind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

// Asked once at start, without waiting; a watcher that does not answer in time counts as none.
constexpr int watcherTimeoutMilliseconds = 5000;

// Get wraps the property in a variant, so the first argument is unpacked twice. An error reply, a
// timeout included, fails the type test and yields false, hence xembed.
bool hostRegistered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

namespace TrayKinds {

void askSessionBus(QObject& context, Answer answer) {
    ask(QDBusConnection::sessionBus(), context, std::move(answer));
}

void ask(const QDBusConnection& bus, QObject& context, Answer answer) {
    if (!bus.isConnected())
        return;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request << QStringLiteral("org.kde.StatusNotifierWatcher")
            << QStringLiteral("IsStatusNotifierHostRegistered");
    // The context is both parent and receiver: destroying it drops the pending call's watcher, and
    // the answer is not called.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request, watcherTimeoutMilliseconds), &context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answer(hostRegistered(finished->reply()) ? TrayKind::statusNotifier
                                                                  : TrayKind::xembed);
                     });
}

} // namespace TrayKinds
