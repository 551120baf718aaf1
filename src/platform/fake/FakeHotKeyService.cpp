#include "platform/fake/FakeHotKeyService.h"

#include "platform/fake/FakeEventLog.h"

FakeHotKeyService::FakeHotKeyService(FakeEventLog& log)
    : m_log(log) {
}

std::optional<HotKeyService::HandlerToken> FakeHotKeyService::installHandler(Handler handler) {
    if (m_handlersUnavailable)
        return std::nullopt;
    const HandlerToken token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void FakeHotKeyService::removeHandler(HandlerToken token) {
    m_handlers.erase(token);
}

std::optional<HotKeyService::Registration> FakeHotKeyService::registerHotKey(quint32 keyCode,
                                                                             quint32 carbonModifiers) {
    if (m_refusesRegistrations)
        return std::nullopt;
    const Registration registration = m_nextToken++;
    m_registrations.emplace(registration, HotKey{keyCode, carbonModifiers});
    m_lastRegistration = registration;
    m_log.record(
        QStringLiteral("registerHotKey %1 0x%2").arg(keyCode).arg(carbonModifiers, 4, 16, QLatin1Char('0')));
    return registration;
}

void FakeHotKeyService::unregisterHotKey(Registration registration) {
    if (m_registrations.erase(registration) > 0)
        m_log.record(QStringLiteral("unregisterHotKey"));
}

void FakeHotKeyService::press(Registration registration) {
    // A handler may remove itself while it runs.
    const std::map<HandlerToken, Handler> handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        handler(registration);
}

QList<FakeHotKeyService::HotKey> FakeHotKeyService::registrations() const {
    QList<HotKey> hotKeys;
    for (const auto& [registration, hotKey] : m_registrations)
        hotKeys.append(hotKey);
    return hotKeys;
}
