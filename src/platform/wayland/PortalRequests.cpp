/*
 * Carries out the portal's way of answering: the method call returns early, and the result follows
 * as a Response signal from a request object. request() works out that object's path beforehand,
 * listens there and keeps the callback in m_answers under the path, until responded() or a failed
 * call takes it out. createSession() is built on request(), while send() and closeSession() look
 * at no reply.
 */
#include "platform/wayland/PortalRequests.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

const QString PortalRequests::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequests::path = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Passed to a callback when the call itself fails, so that callers test one number for both kinds
// of failure; 0 alone means success.
constexpr uint failed = 2;
} // namespace

PortalRequests::PortalRequests(QDBusConnection bus, QString interface, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_interface(std::move(interface)) {
}

// The portal gives a session handle as an object path in some places and as a plain string in
// others, so both are brought to a string that can be compared.
QString PortalRequests::handle(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

void PortalRequests::askVersion(std::function<void(std::optional<uint>)> answer) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << m_interface << QStringLiteral("version");
    // This object is the parent, so a question still open when it is destroyed goes with it, and
    // the callback is not called.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer = std::move(answer)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusMessage reply = call->reply();
                // An error reply, such as when no portal is running, becomes nullopt. Otherwise
                // the property comes wrapped in a D-Bus variant, which is taken off first.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    answer(std::nullopt);
                else
                    answer(reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt());
            });
}

void PortalRequests::request(const QString& method, QList<QVariant> arguments, Answer answer) {
    const QString token = QStringLiteral("tavrel%1").arg(++m_tokens);
    // The last argument has to be the options map, and the list must not be empty. The map goes
    // back with the token from which the portal forms the request's path.
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // The path holds the connection's unique name without the colon and with dots as underscores:
    // ":1.42" with token "tavrel3" ends in "/request/1_42/tavrel3".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString requestPath = QStringLiteral("%1/request/%2/%3").arg(path, sender, token);
    m_answers.emplace(requestPath, std::move(answer));
    // Connected before the call is sent, since a Response that came first would be lost.
    m_bus.connect(service, requestPath, requestInterface, QStringLiteral("Response"), this,
                  SLOT(responded(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, m_interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, requestPath](QDBusPendingCallWatcher* reply) {
                reply->deleteLater();
                // Success here says only that the request was accepted; the callback stays in
                // place for responded().
                if (!reply->isError())
                    return;
                const auto found = m_answers.find(requestPath);
                // forgetRequests() may have dropped the callback while the call was on its way.
                if (found == m_answers.end())
                    return;
                const Answer answer = std::move(found->second);
                m_answers.erase(found);
                disconnectResponse(requestPath);
                answer(failed, {});
            });
}

void PortalRequests::send(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, m_interface, method);
    call.setArguments(arguments);
    m_bus.asyncCall(call);
}

void PortalRequests::createSession(QVariantMap options, std::function<void(const QString&)> answer) {
    // Drawn from the same counter as the request's own token, so the two differ.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("tavrel%1").arg(++m_tokens));
    request(QStringLiteral("CreateSession"), {options},
            [answer = std::move(answer)](uint response, const QVariantMap& results) {
                answer(response == 0 ? handle(results.value(QStringLiteral("session_handle"))) : QString());
            });
}

void PortalRequests::closeSession(const QString& session) {
    // Callers may pass an empty handle when no session is open; nothing is sent then.
    if (!session.isEmpty())
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(service, session, sessionInterface, QStringLiteral("Close")));
}

void PortalRequests::forgetRequests() {
    // The callbacks are dropped without being called. Calls already sent are not withdrawn, but
    // whatever comes back for them finds no entry. Questions from askVersion() are not kept here
    // and still get their answer.
    for (const auto& [requestPath, answer] : m_answers)
        disconnectResponse(requestPath);
    m_answers.clear();
}

void PortalRequests::responded(const QDBusMessage& message) {
    const auto found = m_answers.find(message.path());
    if (found == m_answers.end() || message.arguments().size() != 2)
        return;
    // Taken out before it is called: a callback often sends the next request or forgets them all,
    // and both change m_answers.
    const Answer answer = std::move(found->second);
    m_answers.erase(found);
    disconnectResponse(message.path());
    answer(message.arguments().at(0).toUInt(), qdbus_cast<QVariantMap>(message.arguments().at(1)));
}

void PortalRequests::disconnectResponse(const QString& requestPath) {
    // The arguments must equal those of the connect in request(), or the connection stays.
    m_bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(responded(QDBusMessage)));
}
