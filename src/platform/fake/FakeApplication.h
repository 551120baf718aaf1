#pragma once

#include "platform/RunningApplication.h"

class FakeEventLog;

// An application on the fake desktop. Only FakeWorkspace holds it strongly; once it has quit,
// every weak reference to it reads as empty.
class FakeApplication : public RunningApplication {
public:
    FakeApplication(FakeEventLog& log, qint64 processIdentifier, const QString& bundleIdentifier,
                    const QString& localizedName);

    qint64 processIdentifier() const override { return m_processIdentifier; }
    QString bundleIdentifier() const override { return m_bundleIdentifier; }
    QString localizedName() const override { return m_localizedName; }
    // Recorded as "activate <name>" while the application runs.
    void activate() override;

    bool isRunning() const { return m_isRunning; }
    void markTerminated() { m_isRunning = false; }

private:
    FakeEventLog& m_log;
    qint64 m_processIdentifier;
    QString m_bundleIdentifier;
    QString m_localizedName;
    bool m_isRunning = true;
};
