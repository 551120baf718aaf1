#pragma once

#include <QString>
#include <QStringList>

// One ordered record of everything the fake desktop was asked to do, shared by every fake
// service, so that a test can check the order of activations, beeps, edits and keystrokes.
class FakeEventLog {
public:
    void record(const QString& event);
    const QStringList& events() const { return m_events; }
    // The recorded events that start with the prefix, in order.
    QStringList eventsStartingWith(const QString& prefix) const;
    void clear();

private:
    QStringList m_events;
};
