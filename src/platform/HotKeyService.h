#pragma once

#include "platform/DesktopReport.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// System-wide hot keys, in the persisted encoding: macOS virtual key codes and Carbon modifiers.
class HotKeyService {
public:
    using HandlerToken = int;
    using Registration = int;
    using Handler = std::function<void(Registration)>;

    virtual ~HotKeyService() = default;

    // The handler runs inside the backend's event dispatch for every press of a registered key,
    // with the registration the press belongs to, so that each holder knows its own key. A press
    // the backend cannot tie to a live registration reaches no handler. No value when hot keys are
    // unavailable.
    virtual std::optional<HandlerToken> installHandler(Handler handler) = 0;
    virtual void removeHandler(HandlerToken token) = 0;
    // No value when the combination is refused (held by another client, unknown key, no desktop).
    virtual std::optional<Registration> registerHotKey(quint32 keyCode, quint32 carbonModifiers) = 0;
    virtual void unregisterHotKey(Registration registration) = 0;
    // False where a registered key is not seen in every application: an X grab under a Wayland
    // compositor sees only keys typed into X windows, and some desktops have no hot keys at all.
    virtual bool reachesEveryApplication() const = 0;
    // The key code of the key a Qt key event's native scan code stands for; no value when the key
    // has no known position or this desktop's scan codes are not known.
    virtual std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const = 0;
    // Says how the shortcut is bound.
    virtual void describe(DesktopReport& report) const {
        report.shortcut = reachesEveryApplication() ? DesktopReport::ShortcutBinding::ownGrab
                                                    : DesktopReport::ShortcutBinding::desktopMustBind;
    }
};
