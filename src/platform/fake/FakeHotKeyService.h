#pragma once

#include "platform/HotKeyService.h"
#include "platform/KeyCodes.h"

#include <QList>

#include <map>

class FakeEventLog;

// Hot keys in memory: a test reads what is registered and presses the key of any registration.
class FakeHotKeyService : public HotKeyService {
public:
    struct HotKey {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        friend bool operator==(const HotKey&, const HotKey&) = default;
    };

    explicit FakeHotKeyService(FakeEventLog& log);

    std::optional<HandlerToken> installHandler(Handler handler) override;
    void removeHandler(HandlerToken token) override;
    std::optional<Registration> registerHotKey(quint32 keyCode, quint32 carbonModifiers) override;
    void unregisterHotKey(Registration registration) override;
    bool reachesEveryApplication() const override { return m_reachesEveryApplication; }
    // Scan codes as X11 and Wayland give them: XKB keycodes.
    std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const override {
        return KeyCodes::macFromXkbKeycode(nativeScanCode);
    }

    // Every handler receives the registration at once, inside this call, as a desktop's event
    // dispatch would deliver it. It need not be live: a holder must pass over a press of a key it
    // has released or never held.
    void press(Registration registration);

    // The hot keys registered now, oldest first.
    QList<HotKey> registrations() const;
    // The registration made last, even if released since; no value before the first one.
    std::optional<Registration> lastRegistration() const { return m_lastRegistration; }
    int handlerCount() const { return static_cast<int>(m_handlers.size()); }

    // A desktop without hot keys: handlers cannot be installed.
    void setHandlersUnavailable(bool unavailable) { m_handlersUnavailable = unavailable; }
    // A desktop where another client holds every combination.
    void setRefusesRegistrations(bool refuses) { m_refusesRegistrations = refuses; }
    // A desktop whose hot keys work only while some of its windows have focus.
    void setReachesEveryApplication(bool reaches) { m_reachesEveryApplication = reaches; }

private:
    FakeEventLog& m_log;
    std::map<HandlerToken, Handler> m_handlers;
    std::map<Registration, HotKey> m_registrations;
    std::optional<Registration> m_lastRegistration;
    int m_nextToken = 1;
    bool m_handlersUnavailable = false;
    bool m_refusesRegistrations = false;
    bool m_reachesEveryApplication = true;
};
