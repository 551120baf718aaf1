#pragma once

#include <QAccessible>
#include <QList>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <utility>

// Switches accessibility on, as a screen reader's arrival does, and records the events widgets
// send while the log lives. Without a screen reader Qt sends none, and the tree is read the same.
class AccessibleEventLog {
public:
    AccessibleEventLog() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        events().clear();
        QAccessible::installUpdateHandler(&AccessibleEventLog::record);
    }
    ~AccessibleEventLog() {
        QAccessible::installUpdateHandler(nullptr);
        events().clear();
    }
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    bool contains(const QObject* object, QAccessible::Event type) const {
        return events().contains(std::pair<const QObject*, QAccessible::Event>(object, type));
    }
    // What a screen reader following the focus ends on.
    const QObject* lastFocus() const {
        for (auto event = events().crbegin(); event != events().crend(); ++event) {
            if (event->second == QAccessible::Focus)
                return event->first;
        }
        return nullptr;
    }

private:
    static QList<std::pair<const QObject*, QAccessible::Event>>& events() {
        static QList<std::pair<const QObject*, QAccessible::Event>> log;
        return log;
    }
    static void record(QAccessibleEvent* event) { events().append({event->object(), event->type()}); }
};
