/*
 * Builds D-Bus calls to an AtspiObject, sends them asynchronously and interprets what comes back.
 * The sender hands the raw reply, errors included, to its callback, which can then sort silence
 * from refusal and extract a value.
 */
#include "platform/atspi/AtspiCall.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace AtspiCall {

QDBusMessage method(const AtspiObject& object, const QString& interface, const QString& member,
                    const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path.path(), interface, member);
    message.setArguments(arguments);
    // An application that has gone must not be started again by the bus.
    message.setAutoStartService(false);
    return message;
}

QDBusMessage property(const AtspiObject& object, const QString& interface, const QString& name) {
    return method(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {interface, name});
}

void send(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
          std::function<void(const QDBusMessage& reply)> done, int timeout) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeout), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        // Deletion is deferred to the event loop, so the reply can still be read from the watcher
        // on the next line.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

// Tells silence from refusal: a timeout or lost connection gives true, while an error such as
// UnknownMethod gives false.
bool isUnanswered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut ||
           error == QDBusError::Disconnected;
}

QVariant value(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant first = reply.arguments().constFirst();
    // A property read answers with a variant around the value, so it is unwrapped here; other
    // replies pass through as they are.
    if (first.metaType() == QMetaType::fromType<QDBusVariant>())
        return first.value<QDBusVariant>().variant();
    return first;
}

// The type must be exactly int: a uint 5 gives no value rather than being converted, and so does
// the invalid QVariant that stands for an error or empty reply.
std::optional<int> integer(const QDBusMessage& reply) {
    const QVariant first = value(reply);
    if (first.metaType() != QMetaType::fromType<int>())
        return std::nullopt;
    return first.toInt();
}

} // namespace AtspiCall
