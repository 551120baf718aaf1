#include "platform/fake/FakeApplication.h"

#include "platform/fake/FakeEventLog.h"

FakeApplication::FakeApplication(FakeEventLog& log, qint64 processIdentifier, const QString& bundleIdentifier,
                                 const QString& localizedName)
    : m_log(log)
    , m_processIdentifier(processIdentifier)
    , m_bundleIdentifier(bundleIdentifier)
    , m_localizedName(localizedName) {
}

void FakeApplication::activate() {
    if (m_isRunning)
        m_log.record(QStringLiteral("activate ") + m_localizedName);
}
