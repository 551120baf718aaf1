/*
 * Keeps one table of hot keys whose presses come from the portal or from the fallback service.
 * Once the portal's version is known, rebind() opens a session and the whole table is bound in it,
 * by way of sessionCreated() and shortcutsBound(). Fallback registrations are given up only after
 * a successful bind, and giveUp() makes the missing ones again when a step fails. Both kinds of
 * press are translated to the registration numbers handed out here and meet in deliver().
 */
#include "platform/wayland/PortalHotKeyService.h"

#include "model/KeyboardShortcut.h"
#include "platform/KeyCodes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's shortcut list, on the bus a structure of a string and a map. Both
// operators must stream the fields in this order, since D-Bus structures carry no field names.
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

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// The key's name in the layout most keyboards are printed with, as the portal's triggers name keys.
QString keyName(quint32 evdevCode) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return {};
    // Null names select libxkbcommon's default layout, not the one the user is typing with.
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    QString name;
    if (state) {
        // XKB keycodes are evdev codes plus 8: the V key is 47 in evdev and 55 here. The state is
        // fresh, with no modifier down, so the name is that of the plain key, "v".
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, evdevCode + 8);
        char buffer[64];
        if (symbol != XKB_KEY_NoSymbol && xkb_keysym_get_name(symbol, buffer, sizeof buffer) > 0)
            name = QString::fromLatin1(buffer);
        xkb_state_unref(state);
    }
    // Unreferencing a null keymap is allowed, so a keymap that failed to compile needs no branch
    // of its own.
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return name;
}

} // namespace

QString PortalHotKeyService::trigger(quint32 keyCode, quint32 carbonModifiers) {
    const std::optional<quint32> evdev = KeyCodes::evdevFromMac(keyCode);
    const QString key = evdev ? keyName(*evdev) : QString();
    if (key.isEmpty())
        return {};
    QStringList parts;
    // Modifiers appear in the order of this table and the key comes last: control and option with
    // V give "CTRL+ALT+v". Bits outside the table are ignored.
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
    : m_fallback(std::move(fallback))
    , m_portal(std::move(bus), shortcutsInterface) {
    // QtDBus can marshal the shortcut list of BindShortcuts, and read the one in its answer, only
    // after both types are registered.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_fallbackHandler =
        m_fallback->installHandler([this](Registration registration) { fallbackPressed(registration); });
    // The answer arrives through the event loop; hot keys registered before then go to the
    // fallback and are bound later by versionKnown().
    m_portal.askVersion([this](std::optional<uint> version) { versionKnown(version); });
}

PortalHotKeyService::~PortalHotKeyService() {
    // Comes first so that no portal answer is pending while the rest is taken down. The fallback's
    // handler is removed last; its lambda holds this object.
    closeSession();
    for (auto& [registration, hotKey] : m_hotKeys)
        if (hotKey.fallbackRegistration)
            m_fallback->unregisterHotKey(*hotKey.fallbackRegistration);
    if (m_fallbackHandler)
        m_fallback->removeHandler(*m_fallbackHandler);
}

std::optional<HotKeyService::HandlerToken> PortalHotKeyService::installHandler(Handler handler) {
    // Handler tokens and registrations are drawn from the same counter, so a number given to one
    // is not given to the other.
    const HandlerToken token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void PortalHotKeyService::removeHandler(HandlerToken token) {
    m_handlers.erase(token);
}

// The answer is known only later; meanwhile the other hot keys hold the combination.
std::optional<HotKeyService::Registration> PortalHotKeyService::registerHotKey(quint32 keyCode,
                                                                               quint32 carbonModifiers) {
    HotKey hotKey{keyCode, carbonModifiers, std::nullopt};
    // Once the portal is bound, a new key skips the fallback, which would report its presses a
    // second time.
    if (m_state != State::Bound)
        registerWithFallback(hotKey);
    // A refusal by the fallback is final only when the portal is ruled out. In the other states
    // the key is kept without a fallback registration, as the portal may still take it.
    if (!hotKey.fallbackRegistration && m_state == State::Unavailable)
        return std::nullopt;
    const Registration registration = m_nextToken++;
    m_hotKeys.emplace(registration, hotKey);
    // While the version is being asked, the key just waits in the table, and versionKnown() binds
    // it with the others.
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
    // The remaining keys are bound again in a new session; when the last one goes, rebind() only
    // closes the old session.
    if (m_state != State::Asking && m_state != State::Unavailable)
        rebind();
}

bool PortalHotKeyService::reachesEveryApplication() const {
    return m_state == State::Bound || m_fallback->reachesEveryApplication();
}

void PortalHotKeyService::describe(DesktopReport& report) const {
    if (m_state != State::Bound) {
        m_fallback->describe(report);
        return;
    }
    report.shortcut = DesktopReport::ShortcutBinding::portal;
    report.portalTrigger = m_assignedTrigger;
}

// Qt's native scan codes on Wayland, and on XWayland, are XKB keycodes.
std::optional<quint32> PortalHotKeyService::keyCodeForScanCode(quint32 nativeScanCode) const {
    return KeyCodes::macFromXkbKeycode(nativeScanCode);
}

void PortalHotKeyService::registerWithFallback(HotKey& hotKey) {
    hotKey.fallbackRegistration = m_fallback->registerHotKey(hotKey.keyCode, hotKey.carbonModifiers);
}

void PortalHotKeyService::versionKnown(std::optional<uint> version) {
    if (m_state != State::Asking)
        return;
    // Without a version there is no portal to use, and the fallback registrations made so far stay
    // in force.
    if (!version) {
        m_state = State::Unavailable;
        return;
    }
    m_state = State::Idle;
    // Connected once for the life of this object and not per session; pressed() compares the
    // session handle itself, so rebind() need not touch the connection.
    m_portal.bus().connect(PortalRequests::service, PortalRequests::path, shortcutsInterface,
                           QStringLiteral("Activated"), this, SLOT(pressed(QDBusMessage)));
    rebind();
}

void PortalHotKeyService::rebind() {
    // Also forgets the requests of an earlier rebind, so an answer that belongs to an outdated
    // table cannot set the state.
    closeSession();
    if (m_hotKeys.empty()) {
        m_state = State::Idle;
        return;
    }
    m_state = State::Binding;
    m_portal.createSession({}, [this](const QString& session) { sessionCreated(session); });
}

void PortalHotKeyService::sessionCreated(const QString& session) {
    m_session = session;
    // PortalRequests reports every failure to open a session as an empty handle.
    if (m_session.isEmpty()) {
        giveUp("did not open a session");
        return;
    }
    QList<PortalShortcut> shortcuts;
    for (const auto& [registration, hotKey] : m_hotKeys) {
        QVariantMap properties{{QStringLiteral("description"), QStringLiteral("Show the clipboard history")}};
        const QString preferred = trigger(hotKey.keyCode, hotKey.carbonModifiers);
        // A key without a known name is still offered, only without a suggestion for its trigger.
        if (!preferred.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), preferred);
        // The registration number doubles as the shortcut's id: 3 travels as "3", and pressed()
        // turns it back into a number.
        shortcuts.append({QString::number(registration), properties});
    }
    // The empty map at the end is required: request() takes the last argument for the options and
    // puts its token there.
    m_portal.request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
         QVariantMap()},
        [this](uint response, const QVariantMap& results) { shortcutsBound(response, results); });
}

void PortalHotKeyService::shortcutsBound(uint response, const QVariantMap& results) {
    if (response != 0) {
        giveUp("did not bind the shortcut");
        return;
    }
    m_state = State::Bound;
    const auto bound = qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    // The report holds a single trigger, so the first shortcut of the answer speaks for all. An
    // empty list leaves the text empty.
    m_assignedTrigger =
        bound.isEmpty() ? QString()
                        : bound.first().properties.value(QStringLiteral("trigger_description")).toString();
    // The portal sees every press now; an X grab as well would report some of them twice.
    for (auto& [registration, hotKey] : m_hotKeys)
        if (const auto fallback = std::exchange(hotKey.fallbackRegistration, std::nullopt))
            m_fallback->unregisterHotKey(*fallback);
}

void PortalHotKeyService::pressed(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    // A press from a session closed meanwhile may still be on its way, so the handle has to match
    // the current one.
    if (m_state != State::Bound || arguments.size() < 2 ||
        PortalRequests::handle(arguments.at(0)) != m_session)
        return;
    bool isNumber = false;
    const Registration registration = arguments.at(1).toString().toInt(&isNumber);
    // The key may have been unregistered since the session was bound; such a press is dropped.
    if (isNumber && m_hotKeys.contains(registration))
        deliver(registration);
}

// The other hot keys number their registrations their own way.
void PortalHotKeyService::fallbackPressed(Registration fallbackRegistration) {
    // The comparison is with an optional, so keys without a fallback registration never match.
    const auto found = std::find_if(m_hotKeys.cbegin(), m_hotKeys.cend(), [&](const auto& entry) {
        return entry.second.fallbackRegistration == fallbackRegistration;
    });
    if (found != m_hotKeys.cend())
        deliver(found->first);
}

void PortalHotKeyService::deliver(Registration registration) {
    // A handler may change the handlers: deliver to a copy.
    const auto handlers = m_handlers;
    for (const auto& [token, handler] : handlers)
        handler(registration);
}

void PortalHotKeyService::giveUp(const char* reason) {
    std::fprintf(stderr,
                 "Tavrel: the desktop's shortcut portal %s; the shortcut works only where XWayland sees it\n",
                 reason);
    closeSession();
    // Nothing in this class leaves Unavailable again, so the portal is not tried a second time.
    // Keys added while it was bound have no fallback registration yet and get one below.
    m_state = State::Unavailable;
    for (auto& [registration, hotKey] : m_hotKeys)
        if (!hotKey.fallbackRegistration)
            registerWithFallback(hotKey);
}

void PortalHotKeyService::closeSession() {
    // Requests are forgotten before the session is closed, so that no late answer carries on with
    // it. The exchange empties m_session, and a second call then closes nothing.
    m_portal.forgetRequests();
    m_portal.closeSession(std::exchange(m_session, QString()));
}
