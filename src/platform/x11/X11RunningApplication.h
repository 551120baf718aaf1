#pragma once

#include "platform/RunningApplication.h"
#include "platform/x11/X11Session.h"

#include <memory>

// An application, as the top-level client window that was active: its _NET_WM_PID and the class
// part of its WM_CLASS, which also serves as its name.
class X11RunningApplication : public RunningApplication {
public:
    X11RunningApplication(std::shared_ptr<X11Session> session, xcb_window_t window, qint64 processIdentifier,
                          QString bundleIdentifier);

    qint64 processIdentifier() const override { return m_processIdentifier; }
    QString bundleIdentifier() const override { return m_bundleIdentifier; }
    QString localizedName() const override { return m_bundleIdentifier; }
    void activate() override;

    xcb_window_t window() const { return m_window; }
    bool isGone() const { return m_isGone; }
    // Called once the window is destroyed.
    void markGone() { m_isGone = true; }

private:
    std::shared_ptr<X11Session> m_session;
    xcb_window_t m_window;
    qint64 m_processIdentifier;
    QString m_bundleIdentifier;
    bool m_isGone = false;
};
