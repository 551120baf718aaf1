#pragma once

#include "model/KeyboardShortcut.h"
#include "platform/HotKeyService.h"
#include "ui/ShortcutSetting.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class DefaultsStore;

// Owns the one global hot key: reads the stored shortcut, registers it, and hands each press of
// it to the callback on a later turn of the main loop.
class ShortcutController : public QObject, public ShortcutSetting {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    static constexpr quint32 hotKeyId = 1;
    // fourCharCode of "TVHK".
    static quint32 signature();

    // Installs the hot-key handler and registers the stored shortcut.
    ShortcutController(HotKeyService& hotKeys, DefaultsStore& defaults, const QString& defaultsKey,
                       Callback callback, QObject* parent = nullptr);
    // Removes the registration and the handler.
    ~ShortcutController() override;

    // The stored shortcut, or the default one when none is stored, it does not decode or it lacks
    // Super, Alt and Control. A stored value that is passed over is named once on stderr
    // and left as it is.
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
    void handleHotKey(std::optional<HotKeyId> id);
    void unregisterHotKey();
    void tellPassedOver(const QByteArray& stored, const char* reason) const;

    HotKeyService& m_hotKeys;
    DefaultsStore& m_defaults;
    std::optional<HotKeyService::Registration> m_hotKeyRef;
    std::optional<HotKeyService::HandlerToken> m_eventHandler;
    QString m_defaultsKey;
    Callback m_callback;
    bool m_isSuspended = false;
    bool m_isRefused = false;
    // The last stored value named on stderr: every read would otherwise repeat the line.
    mutable std::optional<QByteArray> m_toldAbout;
};
