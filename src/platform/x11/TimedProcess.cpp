#include "platform/x11/TimedProcess.h"

#include "platform/x11/X11Session.h"

#include <utility>

TimedProcess::TimedProcess(std::chrono::milliseconds limit, Done done, QObject* parent)
    : QObject(parent)
    , m_process(new QProcess)
    , m_done(std::move(done)) {
    QProcess* process = m_process;
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, [this, process] {
        qCDebug(lcX11) << process->program() << "did not finish in time";
        process->kill();
        finish(false);
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        const bool succeeded = status == QProcess::NormalExit && exitCode == 0;
        if (!succeeded)
            qCDebug(lcX11) << process->program() << "failed:" << process->readAllStandardError();
        finish(succeeded);
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    // Whoever stopped waiting for it, the process object goes once the helper has ended.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
}

TimedProcess::~TimedProcess() {
    if (m_process)
        m_process->kill();
}

void TimedProcess::start(const QString& program, const QStringList& arguments) {
    m_limit.start();
    m_process->start(program, arguments);
}

void TimedProcess::finish(bool succeeded) {
    m_limit.stop();
    if (!m_done)
        return;
    // A helper that cannot be started may say so before start() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, done = std::exchange(m_done, nullptr), succeeded] {
            deleteLater();
            done(succeeded);
        },
        Qt::QueuedConnection);
}
