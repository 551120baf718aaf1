#pragma once

#include "platform/HotKeyService.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <memory>

// Global hot keys as passive key grabs on the root window. Each combination is grabbed four
// times, plain and with NumLock, CapsLock or both, or it would stop working while a lock is on.
class X11HotKeyService : public HotKeyService, public QAbstractNativeEventFilter {
public:
    explicit X11HotKeyService(std::shared_ptr<X11Session> session);
    ~X11HotKeyService() override;

    std::optional<HandlerToken> installHandler(Handler handler) override;
    void removeHandler(HandlerToken token) override;
    std::optional<Registration> registerHotKey(quint32 keyCode, quint32 carbonModifiers) override;
    void unregisterHotKey(Registration registration) override;
    bool reachesEveryApplication() const override;
    std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    bool grab(const Grab& grab);
    void ungrab(const Grab& grab);
    bool grabVariants(const Grab& grab, const QList<uint16_t>& variants);
    void ungrabVariants(const Grab& grab, const QList<uint16_t>& variants);
    // The modifier combinations a grab is made with: none, NumLock, CapsLock and both.
    QList<uint16_t> lockVariants() const;
    void keymapChanged();
    void keyPressed(xcb_keycode_t keycode, uint16_t state);

    std::shared_ptr<X11Session> m_session;
    std::optional<uint8_t> m_xkbEvent;
    uint16_t m_numLockMask;
    std::map<HandlerToken, Handler> m_handlers;
    std::map<Registration, Grab> m_grabs;
    HandlerToken m_nextToken = 1;
    Registration m_nextRegistration = 1;
};
