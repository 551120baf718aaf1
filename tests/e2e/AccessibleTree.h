#pragma once

#include "platform/atspi/AtspiObject.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// What a screen reader reads of the desktop: the accessible objects on the session's
// accessibility bus, asked for one by one as AT-SPI clients do. Every call is bounded in time and
// every walk in depth and size, so that a hung or endless tree fails a case instead of holding it.
class AccessibleTree {
public:
    // AT-SPI's role numbers (AtspiRole) and state bits (AtspiStateType) that the cases look at.
    enum Role : quint32 { dialog = 16, list = 31, listItem = 32, pushButton = 43 };
    static constexpr int focusedState = 12;

    // An object as it was when read, with its children as far as the walk went.
    struct Node {
        AtspiObject object;
        quint32 role = 0;
        QString name;
        quint64 states = 0;
        QList<Node> children;

        bool isFocused() const { return (states >> focusedState) & 1; }
        // The first node of this subtree, itself included, that passes the test.
        const Node* find(const std::function<bool(const Node&)>& test) const;
        QStringList childNames(quint32 childRole) const;
        // The subtree, one indented line of role and name per node, for a failure's message.
        QString describe(int indent = 0) const;
    };

    AccessibleTree();
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // Whether the accessibility bus was reached.
    bool isConnected() const;
    // The application whose connection to the bus belongs to that process.
    std::optional<AtspiObject> application(qint64 pid) const;
    // The names of the applications on the bus, for a failure's message.
    QStringList applicationNames() const;
    // The object and its descendants, at most this deep and this many in all.
    Node read(const AtspiObject& root, int depth = 8, int count = 400) const;

private:
    QList<AtspiObject> children(const AtspiObject& object) const;
    QVariant call(const AtspiObject& object, const QString& interface, const QString& member,
                  const QVariantList& arguments = {}) const;
    Node readNode(const AtspiObject& object, int depth, int& budget) const;

    QString m_connectionName;
    QDBusConnection m_bus;
};
