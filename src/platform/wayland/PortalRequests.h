#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <map>

class QDBusMessage;

// Calls to one interface of the desktop's portal, which answers each through a Response signal
// on a request object named after the caller and a token. The signal is taken before the call,
// so that no answer is missed, and only from the portal itself; nothing waits for the answer.
class PortalRequests : public QObject {
    Q_OBJECT
public:
    // 0: granted; 1: the user cancelled; 2: refused or failed in another way.
    using Answer = std::function<void(uint response, const QVariantMap& results)>;

    PortalRequests(QDBusConnection bus, QString interface, QObject* parent = nullptr);

    // Asks for the interface's version; the answer is no value where the portal lacks it.
    void askVersion(std::function<void(std::optional<uint>)> answer);
    // Calls a method whose last argument is its options; the answer comes once, later.
    void request(const QString& method, QList<QVariant> arguments, Answer answer);
    // Calls a method that answers nothing.
    void send(const QString& method, const QList<QVariant>& arguments);
    // Opens a session: the answer's handle is empty where the portal refused it.
    void createSession(QVariantMap options, std::function<void(const QString& session)> answer);
    void closeSession(const QString& session);
    // Drops every answer still to come.
    void forgetRequests();

    QDBusConnection& bus() { return m_bus; }
    static const QString service;
    static const QString path;
    // A session or request handle as the portal gives it, an object path or a string.
    static QString handle(const QVariant& value);

private:
    Q_SLOT void responded(const QDBusMessage& message);
    void disconnectResponse(const QString& requestPath);

    QDBusConnection m_bus;
    const QString m_interface;
    std::map<QString, Answer> m_answers;
    int m_tokens = 0;
};
