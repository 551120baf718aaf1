#pragma once

#include "platform/DesktopNotification.h"
#include "platform/RunningApplication.h"
#include "platform/TrayKind.h"

class QWindow;

#include <functional>
#include <memory>
#include <utility>

// Which application is in front, and when that changes.
class Workspace {
public:
    using ActivationHandler = std::function<void(std::shared_ptr<RunningApplication>)>;

    virtual ~Workspace() = default;

    // No value when nothing is in front or the desktop does not tell.
    virtual std::shared_ptr<RunningApplication> frontmostApplication() const = 0;
    // This process's identifier, to tell Tavrel's own windows apart.
    virtual qint64 currentProcessIdentifier() const = 0;
    // Called on the main thread each time an application becomes active (with no value when
    // the notification names none); never called where the desktop does not tell.
    virtual void setActivationHandler(ActivationHandler handler) = 0;
    // Keeps the window on every workspace; call before it is shown. Does nothing where the
    // desktop has a single workspace.
    virtual void showOnAllWorkspaces(QWindow& window) = 0;
    // Keeps the window out of taskbars and pagers; call before it is shown. Does nothing where the
    // desktop lists only application windows there.
    virtual void keepOffTaskbar(QWindow&) {}
    // Finds which tray Qt shows the icon in, without waiting; the answer reaches the receiver on
    // a later turn of the main loop, unless it is gone or nothing can tell. Every real desktop is
    // asked what Qt asks: whether the session bus has a StatusNotifier host.
    // Tells the user something in the desktop's notification bubble, where a notification server
    // runs; never waits for it.
    virtual void notify(const QString& summary, const QString& body) {
        DesktopNotification::send(summary, body);
    }
    virtual void findTrayKind(QObject& receiver, TrayKinds::Answer answer) {
        TrayKinds::askSessionBus(receiver, std::move(answer));
    }
};
