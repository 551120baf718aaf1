/*
 * Reads accessible objects from the accessibility bus with blocking D-Bus calls. The constructor
 * asks the session bus for the address and opens a separate connection; application() then finds a
 * process among the registry's children, and read() copies its subtree into plain nodes that can
 * be searched and printed without further calls. A failed call gives an empty value instead of an
 * error, so a vanished object appears as a node without role, name or children.
 */
#include "AccessibleTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUuid>

namespace {

// Generous for a loaded machine, yet short of a case's deadline.
constexpr int callTimeoutMilliseconds = 3000;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// The children of this object are the applications on the bus, so both lookups of applications
// start here.
const AtspiObject registryRoot{QStringLiteral("org.a11y.atspi.Registry"),
                               QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};

// Gives an empty string when the call fails; callers learn of a missing bus through isConnected().
QString busAddress() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMilliseconds);
    return reply.isValid() ? reply.value() : QString();
}

const char* roleName(quint32 role) {
    switch (role) {
    case AccessibleTree::dialog:
        return "dialog";
    case AccessibleTree::list:
        return "list";
    case AccessibleTree::listItem:
        return "list item";
    case AccessibleTree::pushButton:
        return "push button";
    default:
        // The other roles share this word; describe() prints the number beside it, which still
        // tells them apart.
        return "role";
    }
}

} // namespace

// Tests a node before its children and each child's subtree before the next child. The result
// points into this tree, so it is valid only while the tree lives unchanged.
const AccessibleTree::Node* AccessibleTree::Node::find(const std::function<bool(const Node&)>& test) const {
    if (test(*this))
        return this;
    for (const Node& child : children) {
        if (const Node* found = child.find(test))
            return found;
    }
    return nullptr;
}

// Looks at direct children only and keeps their order, with duplicates and empty names.
QStringList AccessibleTree::Node::childNames(quint32 childRole) const {
    QStringList names;
    for (const Node& child : children) {
        if (child.role == childRole)
            names.append(child.name);
    }
    return names;
}

QString AccessibleTree::Node::describe(int indent) const {
    QString text =
        QStringLiteral("%1%2 %3 \"%4\"%5\n")
            .arg(QString(qsizetype(indent) * 2, u' '), QLatin1String(roleName(role)), QString::number(role),
                 name, isFocused() ? QStringLiteral(" focused") : QString());
    for (const Node& child : children)
        text += child.describe(indent + 1);
    return text;
}

AccessibleTree::AccessibleTree()
    : m_connectionName(QStringLiteral("accessible-tree-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_bus(QDBusConnection::connectToBus(busAddress(), m_connectionName)) {
}

AccessibleTree::~AccessibleTree() {
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AccessibleTree::isConnected() const {
    return m_bus.isConnected();
}

std::optional<AtspiObject> AccessibleTree::application(qint64 pid) const {
    for (const AtspiObject& candidate : children(registryRoot)) {
        const QDBusMessage message =
            QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
            << candidate.service;
        // The bus itself answers which process owns the connection, so the application need not
        // respond. A candidate whose lookup fails is skipped.
        const QDBusReply<uint> reply = m_bus.call(message, QDBus::Block, callTimeoutMilliseconds);
        if (reply.isValid() && reply.value() == pid)
            return candidate;
    }
    return std::nullopt;
}

QStringList AccessibleTree::applicationNames() const {
    QStringList names;
    for (const AtspiObject& candidate : children(registryRoot))
        names.append(read(candidate, 0, 1).name);
    return names;
}

AccessibleTree::Node AccessibleTree::read(const AtspiObject& root, int depth, int count) const {
    int budget = count;
    return readNode(root, depth, budget);
}

// The budget is shared by reference across the whole walk. With depth 1 and a count of 3, a root
// with five children uses one and leaves two, so two children are read and the loop stops. The
// root is read even for a count of 0.
AccessibleTree::Node AccessibleTree::readNode(const AtspiObject& object, int depth, int& budget) const {
    --budget;
    Node node;
    node.object = object;
    node.role = call(object, accessibleInterface, QStringLiteral("GetRole")).toUInt();
    node.name = call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {accessibleInterface, QStringLiteral("Name")})
                    .value<QDBusVariant>()
                    .variant()
                    .toString();
    const QVariant states = call(object, accessibleInterface, QStringLiteral("GetState"));
    if (states.canConvert<QDBusArgument>()) {
        QList<uint> words;
        states.value<QDBusArgument>() >> words;
        // The states come as two 32-bit words, low word first: bit 12 is in the first, and bit 32
        // is bit 0 of the second. The cast comes before the shift, which would otherwise exceed 32
        // bits; a missing word counts as 0.
        node.states = quint64(words.value(0)) | quint64(words.value(1)) << 32;
    }
    if (depth <= 0)
        return node;
    for (const AtspiObject& child : children(object)) {
        if (budget <= 0)
            break;
        node.children.append(readNode(child, depth - 1, budget));
    }
    return node;
}

QList<AtspiObject> AccessibleTree::children(const AtspiObject& object) const {
    const QVariant reply = call(object, accessibleInterface, QStringLiteral("GetChildren"));
    QList<AtspiObject> found;
    // The signature is checked first, so that a reply of another shape gives an empty list instead
    // of being unpacked wrongly.
    if (reply.canConvert<QDBusArgument>() &&
        reply.value<QDBusArgument>().currentSignature() == QLatin1String("a(so)"))
        reply.value<QDBusArgument>() >> found;
    return found;
}

QVariant AccessibleTree::call(const AtspiObject& object, const QString& interface, const QString& member,
                              const QVariantList& arguments) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path.path(), interface, member);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMilliseconds);
    // Only the first returned value is passed on. An error or a timeout gives an invalid QVariant,
    // which the callers' conversions turn into 0, an empty text or an empty list.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
}
