#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSet>
#include <QTest>

#include <map>

// The desktop's portal as its documentation describes it, on a bus connection of its own: each
// request answers through a Response signal on the request object the caller named, and calls
// are recorded.
class FakePortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus)) {}

    // The interfaces whose version the portal tells; the others are unknown to it.
    QSet<QString> interfaces;
    // The answer to a request by method name; 0 (granted) for the others.
    std::map<QString, uint> responses;
    // Results of Start.
    QVariantMap startResults{{QStringLiteral("devices"), 1u}};
    // Results of BindShortcuts.
    QVariantMap bindResults;
    QString session;
    QList<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == syncMethod) {
            connection.send(message.createReply());
            return true;
        }
        calls.append(message);
        if (message.member() == u"Get") {
            const bool known = interfaces.contains(message.arguments().value(0).toString());
            connection.send(
                known ? message.createReply(QVariant::fromValue(QDBusVariant(uint(1))))
                      : message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("none")));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session" ||
            message.member().startsWith(u"Notify"))
            return true;
        answer(message, connection);
        return true;
    }

    void emitSignal(const QString& objectPath, const QString& interface, const QString& name,
                    const QList<QVariant>& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, interface, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    // Returns once the portal has answered every call the connection made before: the portal
    // answers in order, and the bus keeps the order from one sender to one receiver.
    // Waits on a watcher, not on the call: the connection's replies reach their watchers in
    // order, so every earlier reply has been handled when this one is.
    static bool syncWith(const QDBusConnection& connection) {
        QDBusPendingCallWatcher watcher(connection.asyncCall(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                                           QStringLiteral("org.tavrel.Test"), syncMethod)));
        bool handled = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { handled = true; });
        return QTest::qWaitFor([&] { return handled; }, 5000);
    }

    QStringList members() const {
        QStringList names;
        for (const QDBusMessage& call : calls)
            names << call.member();
        return names;
    }

private:
    static inline const QString syncMethod = QStringLiteral("Sync");

    void answer(const QDBusMessage& message, const QDBusConnection& connection) {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(path, sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        if (message.member() == u"CreateSession") {
            session =
                QStringLiteral("%1/session/%2/%3")
                    .arg(path, sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
        } else if (message.member() == u"Start") {
            results = startResults;
        } else if (message.member() == u"BindShortcuts") {
            results = bindResults;
        }
        const auto response = responses.find(message.member());
        emitSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                   {response == responses.end() ? 0u : response->second, results});
    }

    QDBusConnection m_bus;
};
