#include "app/XWaylandLoss.h"

#include "model/UserNotice.h"

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

XWaylandLoss* current = nullptr;

} // namespace

XWaylandLoss::XWaylandLoss(std::function<bool()> isLost, std::function<void()> settle)
    : m_isLost(std::move(isLost))
    , m_settle(std::move(settle))
    , m_program(QCoreApplication::arguments().value(0).toLocal8Bit())
    , m_file(QCoreApplication::applicationFilePath().toLocal8Bit()) {
    current = this;
    m_previous = qInstallMessageHandler(handleMessage);
}

XWaylandLoss::~XWaylandLoss() {
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

void XWaylandLoss::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (current && current->m_previous)
        current->m_previous(type, context, message);
    // Qt gives up on its X connection on the main thread, where the history and the socket live.
    if (!current || type != QtWarningMsg || current->m_restarting ||
        QThread::currentThread() != QCoreApplication::instance()->thread() || !current->m_isLost())
        return;
    current->startAgain();
}

// A command given at the first start was carried out then: the new start takes none.
void XWaylandLoss::startAgain() {
    m_restarting = true;
    UserNotice::say(QStringLiteral("XWayland went away; Tavrel starts again to go on recording copies"));
    m_settle();
    char* const arguments[] = {const_cast<char*>(m_program.constData()), nullptr};
    ::execv(m_file.constData(), arguments);
    // An upgrade may have removed the file; the running program is still there.
    ::execv("/proc/self/exe", arguments);
    UserNotice::say(QStringLiteral("could not start again (%1); Tavrel ends")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
}
