#pragma once

#include "platform/MouseMonitor.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>

// Left and right presses anywhere, as XInput2 raw events on the root window. They arrive without
// taking a grab, so the clicked application still gets its click.
class X11MouseMonitor : public MouseMonitor, public QAbstractNativeEventFilter {
public:
    explicit X11MouseMonitor(std::shared_ptr<X11Session> session);
    ~X11MouseMonitor() override;

    std::optional<Token> addMouseDownMonitor(Handler handler) override;
    void removeMonitor(Token token) override;
    bool seesEveryPress() const override { return !X11Session::isUnderWayland(); }
    QPoint pointerPosition() const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void selectRawPresses(bool enabled);
    void pressed();
    // True when the pointer is over one of Tavrel's own windows.
    bool isOverOwnWindow();

    std::shared_ptr<X11Session> m_session;
    std::optional<uint8_t> m_inputOpcode;
    std::map<Token, Handler> m_handlers;
    Token m_nextToken = 1;
};
