/*
 * Asks sway for its layout tree through swaymsg and flattens it into a list of windows, from which
 * the focused one is picked and the summary is written. Each call queries sway anew, so two calls
 * in a row may tell of different states.
 */
#include "SwayTree.h"

#include "Desktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray tree() {
    return Desktop::run(QStringLiteral("swaymsg"), {"--raw", "--type", "get_tree"});
}

// Only nodes with a pid become windows. Outputs, workspaces and split containers have none, but
// their children are still visited, each parent before its children.
void collectWindows(const QJsonObject& node, QList<SwayTree::Window>& windows) {
    if (node.contains(QStringLiteral("pid"))) {
        SwayTree::Window window;
        window.id = node.value(QStringLiteral("id")).toInteger();
        window.pid = node.value(QStringLiteral("pid")).toInteger();
        window.shell = node.value(QStringLiteral("shell")).toString();
        // X11 windows have no app_id in sway's tree; their class stands in the nested window
        // properties.
        window.appId = window.shell == QLatin1String("xwayland")
                           ? node.value(QStringLiteral("window_properties"))
                                 .toObject()
                                 .value(QStringLiteral("class"))
                                 .toString()
                           : node.value(QStringLiteral("app_id")).toString();
        window.title = node.value(QStringLiteral("name")).toString();
        window.isFocused = node.value(QStringLiteral("focused")).toBool();
        window.isVisible = node.value(QStringLiteral("visible")).toBool();
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        window.rect =
            QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                  rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
        windows.append(window);
    }
    // Sway keeps floating windows in a list of their own, so both are walked. A missing list reads
    // as an empty array, which ends the recursion.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collectWindows(child.toObject(), windows);
    }
}

} // namespace

QList<SwayTree::Window> SwayTree::windows() {
    QList<Window> found;
    // An empty or unreadable reply parses to an empty object, which yields no windows.
    collectWindows(QJsonDocument::fromJson(tree()).object(), found);
    return found;
}

std::optional<SwayTree::Window> SwayTree::focusedWindow() {
    for (const Window& window : windows()) {
        if (window.isFocused)
            return window;
    }
    // Reached also when windows exist but an empty workspace holds the focus.
    return std::nullopt;
}

QString SwayTree::summary() {
    QStringList lines;
    for (const Window& window : windows()) {
        // Size comes before position, as in 7 pid 310 foot (xdg_shell) "sh" 600x400+20+20 visible
        // focused.
        lines.append(QStringLiteral("%1 pid %2 %3 (%4) \"%5\" %6x%7+%8+%9%10%11")
                         .arg(window.id)
                         .arg(window.pid)
                         .arg(window.appId, window.shell, window.title)
                         .arg(window.rect.width())
                         .arg(window.rect.height())
                         .arg(window.rect.x())
                         .arg(window.rect.y())
                         .arg(window.isVisible ? QStringLiteral(" visible") : QString(),
                              window.isFocused ? QStringLiteral(" focused") : QString()));
    }
    return lines.isEmpty() ? QStringLiteral("no windows") : lines.join(u'\n');
}
