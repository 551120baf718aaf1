#include "app/ShortcutController.h"

#include "model/DefaultsStore.h"
#include "model/FourCharCode.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>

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
    if (!stored) {
        if (m_defaults.hasObject(m_defaultsKey))
            tellPassedOver(m_defaults.stringForKey(m_defaultsKey).value_or(QString()).toUtf8(),
                           "holds text, not a recorded shortcut");
        return KeyboardShortcut::defaultShortcut();
    }
    const std::optional<KeyboardShortcut> decoded = KeyboardShortcut::decoded(*stored);
    if (!decoded) {
        tellPassedOver(*stored, "does not decode");
        return KeyboardShortcut::defaultShortcut();
    }
    // The recorder refuses such a key; one written into the file by hand is refused the same way.
    if (!KeyboardShortcut::hasRequiredModifier(decoded->carbonModifiers)) {
        tellPassedOver(*stored, "has neither Super, Alt nor Control");
        return KeyboardShortcut::defaultShortcut();
    }
    return *decoded;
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

void ShortcutController::handleHotKey(std::optional<HotKeyId> id) {
    // Only the signature tells our key from others; the id is not compared.
    if (!id || id->signature != signature())
        return;
    // The callback opens windows, which must not happen inside the desktop's event dispatch. The
    // queued task keeps its own copy of the callback, so it runs even if this controller is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = m_callback] { callback(); }, Qt::QueuedConnection);
}

void ShortcutController::tellPassedOver(const QByteArray& stored, const char* reason) const {
    if (m_toldAbout == stored)
        return;
    m_toldAbout = stored;
    std::fprintf(stderr, "Tavrel: the %s setting in %s %s; %s is registered instead\n",
                 qPrintable(m_defaultsKey), qPrintable(m_defaults.filePath()), reason,
                 qPrintable(KeyboardShortcut::defaultShortcut().title()));
}

void ShortcutController::unregisterHotKey() {
    if (m_hotKeyRef) {
        m_hotKeys.unregisterHotKey(*m_hotKeyRef);
        m_hotKeyRef.reset();
    }
}
