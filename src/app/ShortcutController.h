#pragma once

#include "model/KeyboardShortcut.h"
#include "platform/HotKeyService.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class DefaultsStore;

// Owns the one global hot key: reads the stored shortcut, registers it, and hands each press of
// it to the callback on a later turn of the main loop.
class ShortcutController : public QObject {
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
    KeyboardShortcut shortcut() const;
    // Stores the shortcut and, unless suspended, registers it at once.
    void setShortcut(const KeyboardShortcut& shortcut);

    // Replaces the current registration by one for the stored shortcut.
    void registerHotKey();

    // While the recorder listens, no combination is registered.
    void suspend();
    void resume();
    bool isSuspended() const { return m_isSuspended; }
    bool isRegistered() const { return m_hotKeyRef.has_value(); }
    // The desktop refused the last registration: another program holds the combination.
    bool isRefused() const { return m_isRefused; }
    // The desktop does not hand every press of the shortcut to Tavrel: it must bind the shortcut
    // to `tavrel --show` itself.
    bool needsDesktopBinding() const { return !m_hotKeys.reachesEveryApplication(); }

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
