#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// Qt ends the process when its X server goes away. In a Wayland session XWayland may go while the
// session goes on, and the compositor starts it again: Tavrel then settles what must outlive it
// and starts again in its own place (same process), on XWayland when it is back, else on
// Wayland alone. Qt tells of the loss with a warning just before it ends the process.
class XWaylandLoss {
public:
    // isLost: whether Qt's X server went away while the compositor stays; settle: runs before
    // the new start (the history on disk, the instance's socket and lock given up). One at a time.
    XWaylandLoss(std::function<bool()> isLost, std::function<void()> settle);
    ~XWaylandLoss();
    XWaylandLoss(const XWaylandLoss&) = delete;
    XWaylandLoss& operator=(const XWaylandLoss&) = delete;

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void startAgain();

    const std::function<bool()> m_isLost;
    const std::function<void()> m_settle;
    const QByteArray m_program;
    const QByteArray m_file;
    QtMessageHandler m_previous = nullptr;
    bool m_restarting = false;
};
