#pragma once

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiObject.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

class QDBusMessage;

// One search for the focused element that takes text, on the accessibility bus: from the
// registry's applications down through what is showing, many calls at once. Answers once, then
// deletes itself; calls still under way are dropped with it.
class AtspiFocusSearch : public QObject {
public:
    // A hung application must hold a paste up no more than a fraction of a second.
    static constexpr std::chrono::milliseconds budget{400};

    // Looks only into the application with that process identifier, unless it is 0: then into the
    // one whose window is active.
    AtspiFocusSearch(QDBusConnection bus, qint64 processIdentifier,
                     AccessibleElement::Answer<FocusedElement> done, QObject* parent);

    void start();

private:
    using Handler = std::function<void(const QDBusMessage&)>;
    struct Node {
        AtspiObject object;
        // The application's own root, which tells its toolkit.
        AtspiObject application;
        int depth = 0;
    };

    void examine(const AtspiObject& application);
    void visit(const Node& node);
    void visitChildren(const Node& node);
    void take(const Node& node);
    // Sends the call at once, or once fewer are under way.
    void send(const QDBusMessage& message, Handler handler);
    void dispatch(const QDBusMessage& message, Handler handler);
    void finish(FocusedElement answer);

    QDBusConnection m_bus;
    qint64 m_processIdentifier;
    AccessibleElement::Answer<FocusedElement> m_done;
    std::deque<std::pair<QDBusMessage, Handler>> m_queued;
    QTimer m_budget;
    int m_inFlight = 0;
    int m_visits = 0;
    bool m_unanswered = false;
    bool m_finished = false;
};
