#pragma once

#include "platform/Workspace.h"
#include "platform/fake/FakeApplication.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class FakeEventLog;

// Applications that a test launches, brings to the front and quits.
class FakeWorkspace : public Workspace {
public:
    static constexpr qint64 tavrelProcessIdentifier = 4242;

    explicit FakeWorkspace(FakeEventLog& log);

    std::shared_ptr<RunningApplication> frontmostApplication() const override { return m_frontmost.lock(); }
    qint64 currentProcessIdentifier() const override { return tavrelProcessIdentifier; }
    void setActivationHandler(ActivationHandler handler) override;
    void showOnAllWorkspaces(QWindow& window) override;
    void keepOffTaskbar(QWindow& window) override { m_windowsOffTaskbar.append(&window); }
    void notify(const QString& summary, const QString& body) override {
        m_notifications.append({summary, body});
    }
    // Answers with the tray kind set below, on a later turn of the main loop; never while none is set.
    void findTrayKind(QObject& receiver, TrayKinds::Answer answer) override;

    // The workspace keeps the only strong reference; the test gets a weak one.
    std::weak_ptr<FakeApplication> launch(qint64 processIdentifier, const QString& bundleIdentifier,
                                          const QString& localizedName);
    // Tavrel itself, as the desktop sees it.
    std::weak_ptr<FakeApplication> launchTavrel();
    // Puts the application in front without telling anybody (how things stand at start-up).
    void setFrontmost(const std::weak_ptr<FakeApplication>& application);
    // Puts the application in front and sends the activation notification.
    void bringToFront(const std::weak_ptr<FakeApplication>& application);
    // An activation notification that names no application.
    void notifyActivationWithoutApplication();
    // Drops the workspace's reference: the application is gone.
    void quit(const std::weak_ptr<FakeApplication>& application);

    void setTrayKind(std::optional<TrayKind> kind) { m_trayKind = kind; }

    // Each window asked for, once per request.
    const QList<QWindow*>& windowsOnAllWorkspaces() const { return m_windowsOnAllWorkspaces; }
    const QList<QWindow*>& windowsOffTaskbar() const { return m_windowsOffTaskbar; }
    // Each notification sent, as its summary and body.
    const QList<QStringList>& notifications() const { return m_notifications; }

private:
    FakeEventLog& m_log;
    std::vector<std::shared_ptr<FakeApplication>> m_running;
    std::weak_ptr<FakeApplication> m_frontmost;
    ActivationHandler m_activationHandler;
    QList<QWindow*> m_windowsOnAllWorkspaces;
    QList<QWindow*> m_windowsOffTaskbar;
    QList<QStringList> m_notifications;
    std::optional<TrayKind> m_trayKind;
};
