#include "platform/wayland/PortalHotKeyService.h"

#include "model/KeyboardShortcut.h"
#include "platform/KeyCodes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// The key's name in the layout most keyboards are printed with, as the portal's triggers name keys.
QString keyName(quint32 evdevCode) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return {};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    QString name;
    if (state) {
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, evdevCode + 8);
        char buffer[64];
        if (symbol != XKB_KEY_NoSymbol && xkb_keysym_get_name(symbol, buffer, sizeof buffer) > 0)
            name = QString::fromLatin1(buffer);
        xkb_state_unref(state);
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return name;
}

QString sessionHandle(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

QString PortalHotKeyService::trigger(quint32 keyCode, quint32 carbonModifiers) {
    const std::optional<quint32> evdev = KeyCodes::evdevFromMac(keyCode);
    const QString key = evdev ? keyName(*evdev) : QString();
    if (key.isEmpty())
        return {};
    QStringList parts;
    const std::pair<quint32, const char*> words[] = {{CarbonModifier::controlKey, "CTRL"},
                                                     {CarbonModifier::optionKey, "ALT"},
                                                     {CarbonModifier::shiftKey, "SHIFT"},
                                                     {CarbonModifier::cmdKey, "LOGO"}};
    for (const auto& [bit, word] : words)
        if (carbonModifiers & bit)
            parts << QString::fromLatin1(word);
    parts << key;
    return parts.join(u'+');
}

PortalHotKeyService::PortalHotKeyService(std::unique_ptr<HotKeyService> fallback, QDBusConnection bus)
    : m_fallback(std::move(fallback)), m_bus(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_fallbackHandler = m_fallback->installHandler([this](std::optional<HotKeyId> id) {
        for (const auto& [token, handler] : m_handlers)
            handler(id);
    });
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        versionKnown(call->reply());
    });
}

PortalHotKeyService::~PortalHotKeyService() {
    closeSession();
    for (auto& [registration, hotKey] : m_hotKeys)
        if (hotKey.fallbackRegistration)
            m_fallback->unregisterHotKey(*hotKey.fallbackRegistration);
    if (m_fallbackHandler)
        m_fallback->removeHandler(*m_fallbackHandler);
}

std::optional<HotKeyService::HandlerToken> PortalHotKeyService::installHandler(Handler handler) {
    const HandlerToken token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void PortalHotKeyService::removeHandler(HandlerToken token) {
    m_handlers.erase(token);
}

// The answer is known only later; meanwhile the other hot keys hold the combination.
std::optional<HotKeyService::Registration> PortalHotKeyService::registerHotKey(quint32 keyCode,
                                                                               quint32 carbonModifiers, HotKeyId id) {
    HotKey hotKey{keyCode, carbonModifiers, id, std::nullopt};
    if (m_state != State::Bound)
        registerWithFallback(hotKey);
    if (!hotKey.fallbackRegistration && m_state == State::Unavailable)
        return std::nullopt;
    const Registration registration = m_nextToken++;
    m_hotKeys.emplace(registration, hotKey);
    if (m_state != State::Asking && m_state != State::Unavailable)
        rebind();
    return registration;
}

void PortalHotKeyService::unregisterHotKey(Registration registration) {
    const auto found = m_hotKeys.find(registration);
    if (found == m_hotKeys.end())
        return;
    if (found->second.fallbackRegistration)
        m_fallback->unregisterHotKey(*found->second.fallbackRegistration);
    m_hotKeys.erase(found);
    if (m_state != State::Asking && m_state != State::Unavailable)
        rebind();
}

bool PortalHotKeyService::reachesEveryApplication() const {
    return m_state == State::Bound || m_fallback->reachesEveryApplication();
}

void PortalHotKeyService::registerWithFallback(HotKey& hotKey) {
    hotKey.fallbackRegistration = m_fallback->registerHotKey(hotKey.keyCode, hotKey.carbonModifiers, hotKey.id);
}

void PortalHotKeyService::versionKnown(const QDBusMessage& reply) {
    if (m_state != State::Asking)
        return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_state = State::Unavailable;
        return;
    }
    m_state = State::Idle;
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(pressed(QDBusMessage)));
    rebind();
}

void PortalHotKeyService::rebind() {
    closeSession();
    if (m_hotKeys.empty()) {
        m_state = State::Idle;
        return;
    }
    m_state = State::Binding;
    createSession();
}

void PortalHotKeyService::createSession() {
    const QVariantMap options{{QStringLiteral("session_handle_token"),
                               QStringLiteral("tavrel%1").arg(++m_requestCounter)}};
    request(QStringLiteral("CreateSession"), {options}, &PortalHotKeyService::sessionCreated);
}

void PortalHotKeyService::sessionCreated(uint response, const QVariantMap& results) {
    m_session = sessionHandle(results.value(QStringLiteral("session_handle")));
    if (response != 0 || m_session.isEmpty()) {
        giveUp("did not open a session");
        return;
    }
    bindShortcuts();
}

void PortalHotKeyService::bindShortcuts() {
    QList<PortalShortcut> shortcuts;
    for (const auto& [registration, hotKey] : m_hotKeys) {
        QVariantMap properties{{QStringLiteral("description"), QStringLiteral("Show the clipboard history")}};
        const QString preferred = trigger(hotKey.keyCode, hotKey.carbonModifiers);
        if (!preferred.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), preferred);
        shortcuts.append({QString::number(registration), properties});
    }
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap()},
            &PortalHotKeyService::shortcutsBound);
}

void PortalHotKeyService::shortcutsBound(uint response, const QVariantMap&) {
    if (response != 0) {
        giveUp("did not bind the shortcut");
        return;
    }
    m_state = State::Bound;
    // The portal sees every press now; an X grab as well would report some of them twice.
    for (auto& [registration, hotKey] : m_hotKeys)
        if (const auto fallback = std::exchange(hotKey.fallbackRegistration, std::nullopt))
            m_fallback->unregisterHotKey(*fallback);
}

void PortalHotKeyService::request(const QString& method, QList<QVariant> arguments, ResponseHandler handler) {
    const QString token = QStringLiteral("tavrel%1").arg(++m_requestCounter);
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    m_pendingRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_pendingHandler = handler;
    m_bus.connect(portalService, m_pendingRequest, requestInterface, QStringLiteral("Response"), this,
                  SLOT(responded(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path = m_pendingRequest](QDBusPendingCallWatcher* reply) {
                reply->deleteLater();
                if (reply->isError() && path == m_pendingRequest)
                    giveUp("refused the request");
            });
}

void PortalHotKeyService::responded(const QDBusMessage& message) {
    if (message.path() != m_pendingRequest || message.arguments().size() != 2)
        return;
    m_bus.disconnect(portalService, m_pendingRequest, requestInterface, QStringLiteral("Response"), this,
                     SLOT(responded(QDBusMessage)));
    m_pendingRequest.clear();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    (this->*std::exchange(m_pendingHandler, nullptr))(response, results);
}

void PortalHotKeyService::pressed(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    if (m_state != State::Bound || arguments.size() < 2 ||
        sessionHandle(arguments.at(0)) != m_session)
        return;
    bool isNumber = false;
    const Registration registration = arguments.at(1).toString().toInt(&isNumber);
    const auto found = m_hotKeys.find(registration);
    if (!isNumber || found == m_hotKeys.end())
        return;
    for (const auto& [token, handler] : m_handlers)
        handler(found->second.id);
}

void PortalHotKeyService::giveUp(const char* reason) {
    std::fprintf(stderr, "Tavrel: the desktop's shortcut portal %s; the shortcut works only where XWayland sees it\n",
                 reason);
    closeSession();
    m_state = State::Unavailable;
    for (auto& [registration, hotKey] : m_hotKeys)
        if (!hotKey.fallbackRegistration)
            registerWithFallback(hotKey);
}

void PortalHotKeyService::closeSession() {
    if (!m_pendingRequest.isEmpty())
        m_bus.disconnect(portalService, m_pendingRequest, requestInterface, QStringLiteral("Response"), this,
                         SLOT(responded(QDBusMessage)));
    m_pendingRequest.clear();
    m_pendingHandler = nullptr;
    if (m_session.isEmpty())
        return;
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
}
