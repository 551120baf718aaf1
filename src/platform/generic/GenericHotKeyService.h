#pragma once

#include "platform/HotKeyService.h"

// No global hot keys: nothing can be installed or registered.
class GenericHotKeyService : public HotKeyService {
public:
    std::optional<HandlerToken> installHandler(Handler) override { return std::nullopt; }
    void removeHandler(HandlerToken) override {}
    std::optional<Registration> registerHotKey(quint32, quint32, HotKeyId) override { return std::nullopt; }
    void unregisterHotKey(Registration) override {}
    bool reachesEveryApplication() const override { return false; }
};
