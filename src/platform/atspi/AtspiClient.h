#pragma once

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Tavrel's own client of AT-SPI, the desktop's accessibility bus, spoken over D-Bus on the main
// loop: nothing here waits on another process. Its connection to the bus is opened on first use,
// kept for later searches and opened again once it drops.
class AtspiClient : public QObject {
public:
    // The bus must be reached within this long before the search begins, so that the whole
    // search, its own budget included, stays within a paste's step of a second and a half. A
    // connection that comes later still serves the next search.
    static constexpr std::chrono::milliseconds connectBudget{600};

    // The session bus is where the accessibility bus tells its address.
    explicit AtspiClient(QDBusConnection sessionBus);
    ~AtspiClient() override;

    // Asks the desktop to switch the accessibility bus on: applications join it only while it is.
    void enableBus() const;
    // Looks into the application with that process identifier, or into the one whose window is
    // active when it is 0.
    void findFocusedElement(qint64 processIdentifier, AccessibleElement::Answer<FocusedElement> done);

private:
    class Mailbox;
    struct Request {
        qint64 processIdentifier;
        AccessibleElement::Answer<FocusedElement> done;
    };

    void askAddress();
    void open(const QString& address);
    void opened(const QDBusConnection& bus);
    void search(Request request);
    void answerWaiting(FocusedElement::Outcome outcome);

    QDBusConnection m_sessionBus;
    std::optional<QDBusConnection> m_bus;
    bool m_connecting = false;
    std::vector<Request> m_waiting;
    QTimer m_connectTimer;
    // Carries the connection opened off the main thread back to it, for as long as this lives.
    std::shared_ptr<Mailbox> m_mailbox;
};
