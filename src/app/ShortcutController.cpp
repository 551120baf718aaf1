#include "app/ShortcutController.h"

#include "model/Preferences.h"

#include <QCoreApplication>
#include <QPointer>

ShortcutController::ShortcutController(HotKeyService& hotKeys, DefaultsStore& defaults, Callback callback,
                                       QObject* parent)
    : QObject(parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults)
    , m_callback(std::move(callback)) {
    m_eventHandler =
        m_hotKeys.installHandler([self = QPointer(this)](HotKeyService::Registration registration) {
            if (self)
                self->handleHotKey(registration);
        });
    registerHotKey();
}

ShortcutController::~ShortcutController() {
    unregisterHotKey();
    if (m_eventHandler)
        m_hotKeys.removeHandler(*m_eventHandler);
}

KeyboardShortcut ShortcutController::shortcut() const {
    return Preferences::keyboardShortcut.valueIn(m_defaults);
}

void ShortcutController::setShortcut(const KeyboardShortcut& shortcut) {
    Preferences::keyboardShortcut.storeIn(m_defaults, shortcut);
    if (!m_isSuspended)
        registerHotKey();
}

void ShortcutController::registerHotKey() {
    unregisterHotKey();
    const KeyboardShortcut current = shortcut();
    m_hotKeyRef = m_hotKeys.registerHotKey(current.keyCode, current.carbonModifiers);
    // Where the desktop has no hot keys at all, nothing was refused: the combination is not the cause.
    m_isRefused = !m_hotKeyRef && m_eventHandler;
}

void ShortcutController::suspend() {
    m_isSuspended = true;
    unregisterHotKey();
}

void ShortcutController::resume() {
    m_isSuspended = false;
    registerHotKey();
}

void ShortcutController::handleHotKey(HotKeyService::Registration registration) {
    // Another holder's key, or one this controller has since replaced or released.
    if (registration != m_hotKeyRef)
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
