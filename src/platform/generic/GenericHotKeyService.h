#pragma once

#include "platform/HotKeyService.h"
#include "platform/KeyCodes.h"

#include <QGuiApplication>

// No global hot keys: nothing can be installed or registered.
class GenericHotKeyService : public HotKeyService {
public:
    std::optional<HandlerToken> installHandler(Handler) override { return std::nullopt; }
    void removeHandler(HandlerToken) override {}
    std::optional<Registration> registerHotKey(quint32, quint32) override { return std::nullopt; }
    void unregisterHotKey(Registration) override {}
    bool reachesEveryApplication() const override { return false; }
    // A key recorded here may be registered where hot keys work: Qt's xcb and Wayland plugins give
    // XKB keycodes, the others nothing to place a key by.
    std::optional<quint32> keyCodeForScanCode(quint32 nativeScanCode) const override {
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
            return std::nullopt;
        return KeyCodes::macFromXkbKeycode(nativeScanCode);
    }
};
