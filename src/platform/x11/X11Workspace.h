#pragma once

#include "platform/Workspace.h"
#include "platform/x11/X11RunningApplication.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>

// The application in front, from _NET_ACTIVE_WINDOW on the root window. Each window that was
// active is kept as an application until the window is destroyed; users hold it weakly.
class X11Workspace : public Workspace, public QAbstractNativeEventFilter {
public:
    explicit X11Workspace(std::shared_ptr<X11Session> session);
    ~X11Workspace() override;

    std::shared_ptr<RunningApplication> frontmostApplication() const override;
    qint64 currentProcessIdentifier() const override;
    void setActivationHandler(ActivationHandler handler) override;
    void showOnAllWorkspaces(QWindow& window) override;
    void keepOffTaskbar(QWindow& window) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void activeWindowChanged();
    void windowDestroyed(xcb_window_t window);
    std::shared_ptr<X11RunningApplication> applicationFor(xcb_window_t window);
    // Adds events to those Qt already takes from the window, without replacing Qt's.
    bool addEventMask(xcb_window_t window, uint32_t mask);

    std::shared_ptr<X11Session> m_session;
    xcb_atom_t m_activeWindowAtom;
    std::map<xcb_window_t, std::shared_ptr<X11RunningApplication>> m_applications;
    std::shared_ptr<X11RunningApplication> m_frontmost;
    ActivationHandler m_activationHandler;
};
