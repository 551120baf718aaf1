#include "platform/fake/FakeEventLog.h"

void FakeEventLog::record(const QString& event) {
    m_events.append(event);
}

QStringList FakeEventLog::eventsStartingWith(const QString& prefix) const {
    QStringList matching;
    for (const QString& event : m_events) {
        if (event.startsWith(prefix))
            matching.append(event);
    }
    return matching;
}

void FakeEventLog::clear() {
    m_events.clear();
}
