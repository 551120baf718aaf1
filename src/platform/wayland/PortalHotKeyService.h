#pragma once

#include "platform/HotKeyService.h"
#include "platform/wayland/PortalRequests.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <map>
#include <memory>

class QDBusMessage;

// Global hot keys through the desktop's GlobalShortcuts portal (KDE Plasma, GNOME 48), which sees
// keys typed into every application. Until the portal has answered, and where it is missing or
// refuses, the desktop's other hot keys (an X grab under XWayland) stay in place. The portal is
// asked without waiting on it; only its own signals count as presses.
class PortalHotKeyService : public QObject, public HotKeyService {
    Q_OBJECT
public:
    PortalHotKeyService(std::unique_ptr<HotKeyService> fallback, QDBusConnection bus);
    ~PortalHotKeyService() override;

    std::optional<HandlerToken> installHandler(Handler handler) override;
    void removeHandler(HandlerToken token) override;
    std::optional<Registration> registerHotKey(quint32 keyCode, quint32 carbonModifiers) override;
    void unregisterHotKey(Registration registration) override;
    bool reachesEveryApplication() const override;
    std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const override;
    void describe(DesktopReport& report) const override;

    // The portal's name for a key with modifiers, as in "SHIFT+LOGO+v"; empty for an unknown key.
    static QString trigger(quint32 keyCode, quint32 carbonModifiers);

private:
    struct HotKey {
        quint32 keyCode;
        quint32 carbonModifiers;
        std::optional<Registration> fallbackRegistration;
    };
    // Asking whether the portal is there; Idle: it is, with nothing to bind.
    enum class State { Asking, Idle, Binding, Bound, Unavailable };

    void versionKnown(std::optional<uint> version);
    void sessionCreated(const QString& session);
    void shortcutsBound(uint response, const QVariantMap& results);
    void giveUp(const char* reason);
    // Binds the hot keys anew in a session of their own, or ends the session when there are none.
    void rebind();
    void closeSession();
    Q_SLOT void pressed(const QDBusMessage& signal);
    void fallbackPressed(Registration fallbackRegistration);
    void deliver(Registration registration);
    void registerWithFallback(HotKey& hotKey);

    std::unique_ptr<HotKeyService> m_fallback;
    PortalRequests m_portal;
    std::optional<HandlerToken> m_fallbackHandler;
    std::map<HandlerToken, Handler> m_handlers;
    std::map<Registration, HotKey> m_hotKeys;
    int m_nextToken = 1;
    State m_state = State::Asking;
    QString m_session;
    // How the desktop describes the key it assigned.
    QString m_assignedTrigger;
};
