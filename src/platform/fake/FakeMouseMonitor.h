#pragma once

#include "platform/MouseMonitor.h"

#include <map>

class FakeEventLog;

// Mouse presses that the test makes, at a pointer position that the test sets.
class FakeMouseMonitor : public MouseMonitor {
public:
    explicit FakeMouseMonitor(FakeEventLog& log);

    std::optional<Token> addMouseDownMonitor(Handler handler) override;
    void removeMonitor(Token token) override;
    QPoint pointerPosition() const override { return m_pointer; }
    bool seesEveryPress() const override { return m_seesEveryPress; }

    // A press in another application: every installed monitor's handler runs inside this call.
    void click();
    void setPointerPosition(QPoint position) { m_pointer = position; }
    void setRefusesMonitors(bool refuses) { m_refusesMonitors = refuses; }
    // A desktop where presses in some applications are not seen.
    void setSeesEveryPress(bool sees) { m_seesEveryPress = sees; }
    int monitorCount() const { return static_cast<int>(m_handlers.size()); }

private:
    FakeEventLog& m_log;
    std::map<Token, Handler> m_handlers;
    Token m_nextToken = 1;
    QPoint m_pointer;
    bool m_refusesMonitors = false;
    bool m_seesEveryPress = true;
};
