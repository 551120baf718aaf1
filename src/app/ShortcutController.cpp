#include "app/ShortcutController.h"

#include "model/DefaultsStore.h"
#include "model/FourCharCode.h"

#include <QCoreApplication>
#include <QPointer>

quint32 ShortcutController::signature() {
    return fourCharCode(u"TVHK");
}

ShortcutController::ShortcutController(HotKeyService& hotKeys, DefaultsStore& defaults,
                                       const QString& defaultsKey, Callback callback, QObject* parent)
    : QObject(parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults)
    , m_defaultsKey(defaultsKey)
    , m_callback(std::move(callback)) {
    m_eventHandler = m_hotKeys.installHandler([self = QPointer(this)](std::optional<HotKeyId> id) {
        if (self)
            self->handleHotKey(id);
    });
    registerHotKey();
}

ShortcutController::~ShortcutController() {
    unregisterHotKey();
    if (m_eventHandler)
        m_hotKeys.removeHandler(*m_eventHandler);
}

KeyboardShortcut ShortcutController::shortcut() const {
    const std::optional<QByteArray> stored = m_defaults.dataForKey(m_defaultsKey);
    if (!stored)
        return KeyboardShortcut::defaultShortcut();
    return KeyboardShortcut::decoded(*stored).value_or(KeyboardShortcut::defaultShortcut());
}

void ShortcutController::setShortcut(const KeyboardShortcut& shortcut) {
    m_defaults.setData(shortcut.encoded(), m_defaultsKey);
    if (!m_isSuspended)
        registerHotKey();
}

void ShortcutController::registerHotKey() {
    unregisterHotKey();
    const KeyboardShortcut current = shortcut();
    m_hotKeyRef = m_hotKeys.registerHotKey(current.keyCode, current.carbonModifiers, {signature(), hotKeyId});
}

void ShortcutController::suspend() {
    m_isSuspended = true;
    unregisterHotKey();
}

void ShortcutController::resume() {
    m_isSuspended = false;
    registerHotKey();
}

void ShortcutController::handleHotKey(std::optional<HotKeyId> id) {
    // Only the signature tells our key from others; the id is not compared.
    if (!id || id->signature != signature())
        return;
    // The callback opens windows, which must not happen inside the desktop's event dispatch. The
    // queued task keeps its own copy of the callback, so it runs even if this controller is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = m_callback] { callback(); }, Qt::QueuedConnection);
}

void ShortcutController::unregisterHotKey() {
    if (m_hotKeyRef) {
        m_hotKeys.unregisterHotKey(*m_hotKeyRef);
        m_hotKeyRef.reset();
    }
}
