#include "platform/fake/FakeMouseMonitor.h"

#include "platform/fake/FakeEventLog.h"

FakeMouseMonitor::FakeMouseMonitor(FakeEventLog& log)
    : m_log(log) {
}

std::optional<MouseMonitor::Token> FakeMouseMonitor::addMouseDownMonitor(Handler handler) {
    if (m_refusesMonitors)
        return std::nullopt;
    const Token token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    m_log.record(QStringLiteral("addMouseDownMonitor"));
    return token;
}

void FakeMouseMonitor::removeMonitor(Token token) {
    if (m_handlers.erase(token) > 0)
        m_log.record(QStringLiteral("removeMonitor"));
}

void FakeMouseMonitor::click() {
    // A handler may remove its own monitor while it runs.
    const std::map<Token, Handler> handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        handler();
}
