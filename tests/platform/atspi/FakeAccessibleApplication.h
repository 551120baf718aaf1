/*
 * Serves accessible objects from a bus connection of its own, so that a client under test talks to
 * it over real D-Bus. A call below the base path reaches handleMessage, which finds the node by
 * the path's last segment and lets answer build the reply from that node and the shared text,
 * caret and selection. Tests fill the public fields first and read the outcome through value and
 * selected, which take the handler's mutex.
 */
#pragma once

#include "platform/atspi/AtspiObject.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>

#include <map>

// An application on the accessibility bus as AT-SPI describes it: a tree of accessible objects
// under /org/a11y/atspi/accessible, on a bus connection of its own. Text offsets count in the
// toolkit's unit (UTF-16 code units for Qt, characters for the others), and so does the length
// InsertText takes (UTF-16 code units for Qt, UTF-8 bytes for the others); inserting leaves the
// caret where it was, as some toolkits do. The registry is such an application too.
class FakeAccessibleApplication : public QDBusVirtualObject {
public:
    // Both conducts other than answers leave the caller without a reply; leavesAtFirstCall also
    // queues the closing of the named connection.
    enum class Conduct { answers, neverAnswers, leavesAtFirstCall };
    struct Node {
        QList<AtspiObject> children = {};
        quint64 states = 0;
        QStringList interfaces = {};
    };

    static inline const QString base = QStringLiteral("/org/a11y/atspi/accessible");
    static inline const QString rootPath = base + QStringLiteral("/root");

    FakeAccessibleApplication(const QString& address, const QString& connectionName)
        : m_bus(QDBusConnection::connectToBus(address, connectionName)) {
        // SubPath sends calls for every path below the base here, so nodes need no registration of
        // their own.
        m_bus.registerVirtualObject(base, this, QDBusConnection::SubPath);
    }
    ~FakeAccessibleApplication() override {
        m_bus.unregisterObject(base, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QDBusConnection& bus() { return m_bus; }
    // Pairs the connection's unique bus name with a path that handleMessage maps back to the node:
    // "field" becomes the path ending in /field, whose last segment is the key again.
    AtspiObject object(const QString& name) const {
        return {m_bus.baseService(), QDBusObjectPath(name == u"root" ? rootPath : base + u'/' + name)};
    }

    // Set before the test calls, read after it has its answers.
    Conduct conduct = Conduct::answers;
    QString toolkit = QStringLiteral("GTK");
    // Keyed by the last path segment, so names must be unique in the whole tree; the tree's shape
    // lies only in the children lists.
    std::map<QString, Node> nodes;
    QString text;
    int caret = 0;
    // In the toolkit's unit; empty when nothing is selected.
    std::pair<int, int> selection{0, 0};

    QString introspect(const QString&) const override { return {}; }

    // Runs on Qt's D-Bus thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QMutexLocker lock(&m_mutex);
        // Queued to the application's thread, because this handler runs inside the connection's
        // own dispatch. The name is captured by value, so the task does not touch this object
        // later.
        if (conduct == Conduct::leavesAtFirstCall)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [name = m_bus.name()] { QDBusConnection::disconnectFromBus(name); }, Qt::QueuedConnection);
        // True marks the call as handled, which keeps Qt from sending an error in place of the
        // silence.
        if (conduct != Conduct::answers)
            return true;
        const QString name =
            message.path() == rootPath ? QStringLiteral("root") : message.path().section(u'/', -1);
        const auto node = nodes.find(name);
        if (node == nodes.end())
            return false;
        // One text serves the application: only the field offers it.
        const QString interface =
            message.member() == u"Get" ? message.arguments().value(0).toString() : message.interface();
        if (interface.endsWith(u"Text") && name != u"field")
            return false;
        connection.send(answer(message, node->second));
        return true;
    }

    QString value() {
        const QMutexLocker lock(&m_mutex);
        return text;
    }
    // An empty selection is reported as the caret twice: caret 2 without a selection gives (2, 2).
    std::pair<int, int> selected() {
        const QMutexLocker lock(&m_mutex);
        return selection.second > selection.first ? selection : std::pair{caret, caret};
    }

private:
    // Runs with the mutex held. Queries return at once; edits change the shared state and fall
    // through to the reply true.
    QDBusMessage answer(const QDBusMessage& message, const Node& node) {
        const QVariantList arguments = message.arguments();
        const auto argument = [&arguments](int i) { return arguments.value(i).toInt(); };
        const QString member = message.member();
        if (member == u"GetChildren")
            return message.createReply(QVariant::fromValue(node.children));
        // The 64 state bits travel as two 32-bit words, the low one first.
        if (member == u"GetState")
            return message.createReply(
                QVariant::fromValue(QList<uint>{uint(node.states), uint(node.states >> 32)}));
        if (member == u"GetInterfaces")
            return message.createReply(node.interfaces);
        if (member == u"Get")
            return message.createReply(
                QVariant::fromValue(QDBusVariant(property(arguments.value(1).toString()))));
        // mid takes a length, so both ends are converted first: for GTK, characters 1 to 3 of
        // "a😀b" are units 1 to 4, a length of 3.
        if (member == u"GetText")
            return message.createReply(text.mid(utf16(argument(0)), utf16(argument(1)) - utf16(argument(0))));
        if (member == u"GetNSelections")
            return message.createReply(selection.second > selection.first ? 1 : 0);
        if (member == u"GetSelection")
            return message.createReply(QVariantList{selection.first, selection.second});
        // SetSelection carries the selection's number first, so its offsets start at argument 1;
        // AddSelection has no number and starts at 0.
        if (member == u"SetCaretOffset")
            caret = argument(0), selection = {0, 0};
        else if (member == u"SetSelection")
            selection = {argument(1), argument(2)};
        else if (member == u"AddSelection")
            selection = {argument(0), argument(1)};
        else if (member == u"DeleteText")
            text.remove(utf16(argument(0)), utf16(argument(1)) - utf16(argument(0))), selection = {0, 0};
        else if (member == u"InsertText")
            text.insert(utf16(argument(0)), inserted(arguments.value(1).toString(), argument(2)));
        else if (member == u"SetTextContents")
            text = arguments.value(0).toString();
        else
            return message.createErrorReply(QDBusError::UnknownMethod, member);
        return message.createReply(true);
    }

    QVariant property(const QString& name) const {
        if (name == u"ToolkitName")
            return toolkit;
        if (name == u"CaretOffset")
            return caret;
        // Any other property name gets the text's length: "a😀b漢c" is 6 for Qt and 5 for the
        // others.
        return int(isQt() ? text.size() : text.toUcs4().size());
    }

    bool isQt() const { return toolkit == u"Qt"; }

    // Turns an offset in the toolkit's unit into an index into the QString. For GTK, offset 2 in
    // "a😀b" steps over one unit and then two, giving 3. Negative offsets give 0, and those past
    // the end stop there.
    qsizetype utf16(int offset) const {
        if (isQt())
            return std::clamp<qsizetype>(offset, 0, text.size());
        qsizetype position = 0;
        for (int i = 0; i < offset && position < text.size(); ++i)
            position += text.at(position).isHighSurrogate() ? 2 : 1;
        return position;
    }

    // Cuts at the length the client names, so a length in the wrong unit shows in the text: "😀漢"
    // is 3 UTF-16 units but 7 UTF-8 bytes, and 3 bytes would not even hold the emoji.
    QString inserted(const QString& text, int length) const {
        return isQt() ? text.left(length) : QString::fromUtf8(text.toUtf8().left(length));
    }

    QDBusConnection m_bus;
    QMutex m_mutex;
};
