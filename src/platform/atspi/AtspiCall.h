#pragma once

#include "platform/atspi/AtspiObject.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

// One asynchronous call to another application on the accessibility bus. Its answer arrives on a
// later turn of the loop, or never once the context object is gone.
namespace AtspiCall {
// A hung application holds a call up no longer than this.
constexpr int timeoutMs = 250;

QDBusMessage method(const AtspiObject& object, const QString& interface, const QString& member,
                    const QVariantList& arguments = {});
// A Get of the object's property.
QDBusMessage property(const AtspiObject& object, const QString& interface, const QString& name);

void send(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
          std::function<void(const QDBusMessage& reply)> done, int timeout = timeoutMs);

// Whether the peer did not answer in time, or left without answering.
bool isUnanswered(const QDBusMessage& reply);
// The reply's first value, with a property's variant unwrapped; invalid after an error.
QVariant value(const QDBusMessage& reply);
// The reply's first value as an integer, when it is one.
std::optional<int> integer(const QDBusMessage& reply);
// The reply's first value when it is a list of that D-Bus signature; empty otherwise.
template <typename T> std::optional<T> list(const QDBusMessage& reply, const char* signature) {
    const QVariant first = value(reply);
    if (first.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = first.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    T result;
    argument >> result;
    return result;
}
} // namespace AtspiCall
