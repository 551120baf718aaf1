#include "platform/fake/FakeWorkspace.h"

#include "platform/fake/FakeEventLog.h"

#include <QObject>

#include <algorithm>

FakeWorkspace::FakeWorkspace(FakeEventLog& log)
    : m_log(log) {
}

void FakeWorkspace::setActivationHandler(ActivationHandler handler) {
    m_activationHandler = std::move(handler);
}

void FakeWorkspace::showOnAllWorkspaces(QWindow& window) {
    m_windowsOnAllWorkspaces.append(&window);
}

void FakeWorkspace::findTrayKind(QObject& receiver, TrayKinds::Answer answer) {
    if (!m_trayKind)
        return;
    QMetaObject::invokeMethod(
        &receiver, [answer = std::move(answer), kind = *m_trayKind] { answer(kind); }, Qt::QueuedConnection);
}

std::weak_ptr<FakeApplication> FakeWorkspace::launch(qint64 processIdentifier,
                                                     const QString& bundleIdentifier,
                                                     const QString& localizedName) {
    m_running.push_back(
        std::make_shared<FakeApplication>(m_log, processIdentifier, bundleIdentifier, localizedName));
    return m_running.back();
}

std::weak_ptr<FakeApplication> FakeWorkspace::launchTavrel() {
    return launch(tavrelProcessIdentifier, QStringLiteral("tavrel"), QStringLiteral("Tavrel"));
}

void FakeWorkspace::setFrontmost(const std::weak_ptr<FakeApplication>& application) {
    m_frontmost = application;
}

void FakeWorkspace::bringToFront(const std::weak_ptr<FakeApplication>& application) {
    m_frontmost = application;
    if (m_activationHandler)
        m_activationHandler(application.lock());
}

void FakeWorkspace::notifyActivationWithoutApplication() {
    if (m_activationHandler)
        m_activationHandler(nullptr);
}

void FakeWorkspace::quit(const std::weak_ptr<FakeApplication>& application) {
    const std::shared_ptr<FakeApplication> quitting = application.lock();
    if (!quitting)
        return;
    quitting->markTerminated();
    std::erase(m_running, quitting);
}
