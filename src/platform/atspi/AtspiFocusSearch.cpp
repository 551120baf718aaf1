/*
 * Walks the accessible tree from the registry's applications, asking each node for its state and
 * then, where it may hold the focus, for its children. Every call goes through send and dispatch,
 * which limit how many are under way and count them. Each answer runs its handler, which may send
 * further calls, and then refills the free slots from the queue. When none is left under way the
 * tree is exhausted and the search ends without an element. A match or the budget timer can end it
 * earlier, and all of these go through finish, where only the first counts.
 */
#include "platform/atspi/AtspiFocusSearch.h"

#include "platform/atspi/AtspiCall.h"
#include "platform/atspi/AtspiElement.h"

#include <QDBusMessage>

namespace {

// Bounds the walk in a huge or endlessly nested tree: the 3000th visit is still made and later
// ones are skipped.
constexpr int maximumVisits = 3000;
// Enough to keep a responsive application busy without flooding one that lags.
constexpr int maximumInFlight = 8;

// Bits of AT-SPI's state set, a pair of 32-bit words.
constexpr quint64 activeState = 1ull << 1;
constexpr quint64 focusedState = 1ull << 12;
constexpr quint64 showingState = 1ull << 25;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

const AtspiObject registryRoot{QStringLiteral("org.a11y.atspi.Registry"),
                               QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};

// The first word holds the low 32 bits: words 4096 and 0 give bit 12, the focused state. An error
// or a list that is too short gives no state at all.
std::optional<quint64> stateSet(const QDBusMessage& reply) {
    const std::optional<QList<uint>> words = AtspiCall::list<QList<uint>>(reply, "au");
    if (!words || words->size() < 2)
        return std::nullopt;
    return quint64(words->at(0)) | quint64(words->at(1)) << 32;
}

// A failed call reads as having no children, so one broken branch does not stop the rest.
QList<AtspiObject> childrenIn(const QDBusMessage& reply) {
    return AtspiCall::list<QList<AtspiObject>>(reply, "a(so)").value_or(QList<AtspiObject>{});
}

// An unreadable toolkit name falls back to character offsets.
AtspiElement::OffsetUnit offsetUnit(const QDBusMessage& toolkitName) {
    return AtspiCall::value(toolkitName).toString().compare(u"Qt", Qt::CaseInsensitive) == 0
               ? AtspiElement::OffsetUnit::Utf16
               : AtspiElement::OffsetUnit::Character;
}

} // namespace

AtspiFocusSearch::AtspiFocusSearch(QDBusConnection bus, qint64 processIdentifier,
                                   AccessibleElement::Answer<FocusedElement> done, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_processIdentifier(processIdentifier)
    , m_done(std::move(done)) {
    m_budget.setSingleShot(true);
    connect(&m_budget, &QTimer::timeout, this,
            [this] { finish({.outcome = FocusedElement::Outcome::Unanswered, .element = nullptr}); });
}

void AtspiFocusSearch::start() {
    m_budget.start(budget);
    send(AtspiCall::method(registryRoot, accessibleInterface, QStringLiteral("GetChildren")),
         [this](const QDBusMessage& reply) {
             for (const AtspiObject& application : childrenIn(reply))
                 examine(application);
         });
}

// With a process identifier, the bus daemon is asked which process owns the application's bus
// name, and only a match is walked. Otherwise every application is walked and the active window
// decides.
void AtspiFocusSearch::examine(const AtspiObject& application) {
    const Node root{.object = application, .application = application};
    if (m_processIdentifier == 0)
        return visit(root);
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    question << application.service;
    send(question, [this, root](const QDBusMessage& reply) {
        const QVariant pid = AtspiCall::value(reply);
        if (pid.metaType() == QMetaType::fromType<uint>() && pid.toUInt() == m_processIdentifier)
            visitChildren(root);
    });
}

void AtspiFocusSearch::visit(const Node& node) {
    if (++m_visits > maximumVisits)
        return;
    // An application's root is not asked for its state; its children, at depth 1, are the windows
    // tested for being active below.
    if (node.depth == 0)
        return visitChildren(node);
    send(AtspiCall::method(node.object, accessibleInterface, QStringLiteral("GetState")),
         [this, node](const QDBusMessage& reply) {
             const std::optional<quint64> states = stateSet(reply);
             if (!states)
                 return;
             if (*states & focusedState) {
                 send(AtspiCall::method(node.object, accessibleInterface, QStringLiteral("GetInterfaces")),
                      [this, node](const QDBusMessage& interfaces) {
                          if (AtspiCall::value(interfaces)
                                  .toStringList()
                                  .contains(u"org.a11y.atspi.EditableText"))
                              take(node);
                      });
                 // The walk does not go below a focused node, whether or not it takes text; other
                 // branches carry on.
                 return;
             }
             // Hidden parts of the interface hold no focus; without a process identifier, only
             // the active window of an application is in front.
             const bool inFront = node.depth > 1 || m_processIdentifier != 0 || (*states & activeState);
             if ((*states & showingState) && inFront)
                 visitChildren(node);
         });
}

void AtspiFocusSearch::visitChildren(const Node& node) {
    send(AtspiCall::method(node.object, accessibleInterface, QStringLiteral("GetChildren")),
         [this, node](const QDBusMessage& reply) {
             for (const AtspiObject& child : childrenIn(reply))
                 visit({.object = child, .application = node.application, .depth = node.depth + 1});
         });
}

// The toolkit is asked for only once an element is found, because it decides the unit of its
// offsets.
void AtspiFocusSearch::take(const Node& node) {
    send(AtspiCall::property(node.application, QStringLiteral("org.a11y.atspi.Application"),
                             QStringLiteral("ToolkitName")),
         [this, node](const QDBusMessage& reply) {
             finish({.outcome = FocusedElement::Outcome::Found,
                     .element = std::make_shared<AtspiElement>(m_bus, node.object, offsetUnit(reply))});
         });
}

void AtspiFocusSearch::send(const QDBusMessage& message, Handler handler) {
    if (m_inFlight < maximumInFlight)
        return dispatch(message, std::move(handler));
    m_queued.emplace_back(message, std::move(handler));
}

void AtspiFocusSearch::dispatch(const QDBusMessage& message, Handler handler) {
    ++m_inFlight;
    AtspiCall::send(m_bus, message, this, [this, handler = std::move(handler)](const QDBusMessage& reply) {
        // The slot is freed before the handler runs, so a call the handler sends can use it at
        // once.
        --m_inFlight;
        if (m_finished)
            return;
        // One call without an answer is enough to make an empty result Unanswered, as the element
        // may have been behind it.
        m_unanswered = m_unanswered || AtspiCall::isUnanswered(reply);
        handler(reply);
        while (!m_finished && m_inFlight < maximumInFlight && !m_queued.empty()) {
            auto [next, nextHandler] = std::move(m_queued.front());
            m_queued.pop_front();
            dispatch(next, std::move(nextHandler));
        }
        // Checked only after the handler and the refill, which may both have started calls. At
        // zero the queue is empty too, since the loop above stops early only when finished or when
        // all slots are taken.
        if (m_inFlight == 0)
            finish({.outcome =
                        m_unanswered ? FocusedElement::Outcome::Unanswered : FocusedElement::Outcome::None,
                    .element = nullptr});
    });
}

void AtspiFocusSearch::finish(FocusedElement answer) {
    if (m_finished)
        return;
    m_finished = true;
    m_budget.stop();
    m_queued.clear();
    // Deferred because finish usually runs inside one of this object's own handlers.
    deleteLater();
    m_done(std::move(answer));
}
