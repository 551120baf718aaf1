#pragma once

#include "model/KeyboardShortcut.h"
#include "platform/HotKeyService.h"
#include "ui/ShortcutSetting.h"

#include <QObject>

#include <functional>
#include <optional>

class DefaultsStore;

// Owns the one global hot key: reads the stored shortcut, registers it, and hands each press of
// it to the callback on a later turn of the main loop.
class ShortcutController : public QObject, public ShortcutSetting {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    // Installs the hot-key handler and registers the stored shortcut.
    ShortcutController(HotKeyService& hotKeys, DefaultsStore& defaults, Callback callback,
                       QObject* parent = nullptr);
    // Removes the registration and the handler.
    ~ShortcutController() override;

    // The stored shortcut, or the default one when none stands there.
    KeyboardShortcut shortcut() const override;
    void setShortcut(const KeyboardShortcut& shortcut) override;

    // Replaces the current registration by one for the stored shortcut.
    void registerHotKey();

    void suspend() override;
    void resume() override;
    bool isSuspended() const { return m_isSuspended; }
    bool isRegistered() const { return m_hotKeyRef.has_value(); }
    bool isRefused() const override { return m_isRefused; }
    bool needsDesktopBinding() const override { return !m_hotKeys.reachesEveryApplication(); }

private:
    void handleHotKey(HotKeyService::Registration registration);
    void unregisterHotKey();

    HotKeyService& m_hotKeys;
    DefaultsStore& m_defaults;
    std::optional<HotKeyService::Registration> m_hotKeyRef;
    std::optional<HotKeyService::HandlerToken> m_eventHandler;
    Callback m_callback;
    bool m_isSuspended = false;
    bool m_isRefused = false;
};
