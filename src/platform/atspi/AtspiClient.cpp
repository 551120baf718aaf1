/*
 * Reaches the accessibility bus in steps: the session bus tells its address, a detached thread
 * opens the connection, and the result is posted back to the client's thread, where the searches
 * start. Requests made before there is a connection wait in m_waiting, and one timer bounds the
 * wait for all of them. A failed step or the timer answers whatever is waiting at that moment, so
 * a connection that comes later finds the list empty and is simply kept.
 */
#include "platform/atspi/AtspiClient.h"

#include "platform/atspi/AtspiCall.h"
#include "platform/atspi/AtspiFocusSearch.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// How long the session bus may take to tell the accessibility bus's address.
constexpr int addressTimeoutMs = 500;

} // namespace

// Held by both the client and the connecting thread, so it outlives whichever ends first. The lock
// keeps the receiver from being destroyed between the null check and the queued call; Qt drops a
// call already queued once its receiver is destroyed.
class AtspiClient::Mailbox {
public:
    explicit Mailbox(QObject* receiver)
        : m_receiver(receiver) {}

    // False once the receiver is gone.
    bool post(std::function<void()> call) {
        const std::lock_guard lock(m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
        return m_receiver != nullptr;
    }
    void close() {
        const std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

AtspiClient::AtspiClient(QDBusConnection sessionBus)
    : m_sessionBus(std::move(sessionBus))
    , m_mailbox(std::make_shared<Mailbox>(this)) {
    qDBusRegisterMetaType<AtspiObject>();
    qDBusRegisterMetaType<QList<AtspiObject>>();
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this,
            [this] { answerWaiting(FocusedElement::Outcome::Unanswered); });
}

// A connection still being opened is not waited for: a hung bus must not hold up quitting.
AtspiClient::~AtspiClient() {
    // Must come first: from here on the thread can no longer queue a call to this object.
    m_mailbox->close();
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

void AtspiClient::enableBus() const {
    QDBusMessage enable = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
           << QVariant::fromValue(QDBusVariant(true));
    m_sessionBus.send(enable);
}

void AtspiClient::findFocusedElement(qint64 processIdentifier,
                                     AccessibleElement::Answer<FocusedElement> done) {
    // A dropped connection is also removed from Qt's own list by name, and the request then waits
    // for a new one.
    if (m_bus && !m_bus->isConnected()) {
        QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
    }
    Request request{processIdentifier, std::move(done)};
    if (m_bus)
        return search(std::move(request));
    m_waiting.push_back(std::move(request));
    // The deadline runs from the first waiting request: one that joins 400 ms later has only 200
    // ms left.
    if (!m_connectTimer.isActive())
        m_connectTimer.start(connectBudget);
    if (!m_connecting)
        askAddress();
}

// The bus is not started for Tavrel: where nobody runs it, no application offers its elements.
void AtspiClient::askAddress() {
    m_connecting = true;
    const AtspiObject launcher{QStringLiteral("org.a11y.Bus"),
                               QDBusObjectPath(QStringLiteral("/org/a11y/bus"))};
    AtspiCall::send(
        m_sessionBus,
        AtspiCall::method(launcher, QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")), this,
        [this](const QDBusMessage& reply) {
            const QString address = AtspiCall::value(reply).toString();
            if (!address.isEmpty())
                return open(address);
            // Lets the next request ask for the address again.
            m_connecting = false;
            answerWaiting(AtspiCall::isUnanswered(reply) ? FocusedElement::Outcome::Unanswered
                                                         : FocusedElement::Outcome::None);
        },
        addressTimeoutMs);
}

// Qt opens a connection only after the bus has greeted it, and waits for that: off the main
// thread, then.
void AtspiClient::open(const QString& address) {
    // Qt returns the existing connection when a name is already taken, so every attempt needs its
    // own.
    static std::atomic<int> connections = 0;
    const QString name = QStringLiteral("tavrel-accessibility-%1").arg(++connections);
    std::thread([this, address, name, mailbox = m_mailbox] {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        // With the client gone, the thread has to close the connection itself.
        if (!mailbox->post([this, bus] { opened(bus); }))
            QDBusConnection::disconnectFromBus(name);
    }).detach();
}

void AtspiClient::opened(const QDBusConnection& bus) {
    m_connecting = false;
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(bus.name());
        return answerWaiting(FocusedElement::Outcome::None);
    }
    m_bus = bus;
    m_connectTimer.stop();
    for (Request& request : std::exchange(m_waiting, {}))
        search(std::move(request));
}

void AtspiClient::search(Request request) {
    (new AtspiFocusSearch(*m_bus, request.processIdentifier, std::move(request.done), this))->start();
}

void AtspiClient::answerWaiting(FocusedElement::Outcome outcome) {
    m_connectTimer.stop();
    // The list is emptied before the callbacks run, so one that asks again adds to a new list and
    // not to the one being walked.
    for (Request& request : std::exchange(m_waiting, {}))
        request.done({.outcome = outcome, .element = nullptr});
}
