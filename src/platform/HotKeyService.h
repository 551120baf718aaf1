#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// The id record that travels with a registered hot key and comes back with each press.
struct HotKeyId {
    quint32 signature = 0;
    quint32 id = 0;
    friend bool operator==(const HotKeyId&, const HotKeyId&) = default;
};

// System-wide hot keys, in the persisted encoding: macOS virtual key codes and Carbon modifiers.
class HotKeyService {
public:
    using Handler = std::function<void(std::optional<HotKeyId>)>;
    using HandlerToken = int;
    using Registration = int;

    virtual ~HotKeyService() = default;

    // The handler runs inside the backend's event dispatch for every press of a registered key,
    // with the id record registered for it (no value when it cannot be read). No value when
    // hot keys are unavailable.
    virtual std::optional<HandlerToken> installHandler(Handler handler) = 0;
    virtual void removeHandler(HandlerToken token) = 0;
    // No value when the combination is refused (held by another client, unknown key, no desktop).
    virtual std::optional<Registration> registerHotKey(quint32 keyCode, quint32 carbonModifiers,
                                                       HotKeyId id) = 0;
    virtual void unregisterHotKey(Registration registration) = 0;
    // False where a registered key is not seen in every application: an X grab under a Wayland
    // compositor sees only keys typed into X windows, and some desktops have no hot keys at all.
    virtual bool reachesEveryApplication() const = 0;
    // The key code of the key a Qt key event's native scan code stands for; no value when the key
    // has no known position or this desktop's scan codes are not known.
    virtual std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const = 0;
};
