/*
 * Types the paste chord through a portal session that is opened at the first paste and kept for
 * later ones. Pastes that arrive before the session is ready wait in m_waiting. The requests begun
 * by start() end either in started(), which serves the waiting pastes, or in refused(), which
 * passes them to the fallback. Serving a paste means activating its target, pausing, and then
 * sending key events one by one.
 */
#include "platform/wayland/PortalPasteKeystroke.h"

#include "platform/RunningApplication.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <cstdio>

namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// A bit in the portal's mask of device types, used both to ask for the keyboard and to test what
// was granted.
constexpr uint keyboardDevice = 1;
// Gives the activated window time to take the focus before the keys are typed.
constexpr std::chrono::milliseconds activationWait{200};

} // namespace

PortalPasteKeystroke::PortalPasteKeystroke(std::unique_ptr<PasteKeystroke> fallback, QDBusConnection bus)
    : m_fallback(std::move(fallback))
    , m_portal(std::move(bus), remoteDesktopInterface) {
    // Only looks whether the portal is there; no session is opened and the user is not asked yet.
    m_portal.askVersion([this](std::optional<uint> version) {
        if (m_state == State::Asking)
            m_state = version ? State::Available : State::Unavailable;
    });
}

PortalPasteKeystroke::~PortalPasteKeystroke() {
    m_portal.forgetRequests();
    m_portal.closeSession(m_session);
}

void PortalPasteKeystroke::runPasteScript(const std::shared_ptr<RunningApplication>& target,
                                          ScriptDone done) {
    switch (m_state) {
    case State::Asking:
    case State::Unavailable:
        m_fallback->runPasteScript(target, std::move(done));
        return;
    case State::Started:
        pasteInto(target, std::move(done));
        return;
    // The paste that opens the session then waits in the queue below, like those that arrive while
    // it is starting.
    case State::Available:
        start();
        break;
    case State::Starting:
        break;
    }
    // Several pastes can wait at once, so each timer looks for its own by serial. If started() or
    // refused() has taken the paste meanwhile, the timer finds nothing.
    const quint64 serial = ++m_serial;
    m_waiting.push_back({target, std::move(done), serial});
    QTimer::singleShot(consentWait, this, [this, serial] {
        const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                        [&](const Waiting& waiting) { return waiting.serial == serial; });
        if (found == m_waiting.end())
            return;
        // Moved out and erased before it is called, since the callback may begin another paste and
        // change m_waiting.
        const ScriptDone done = std::move(found->done);
        m_waiting.erase(found);
        done(false);
    });
}

void PortalPasteKeystroke::postPasteKeystroke() {
    // No target is given here to choose a chord by, hence Control+V. This path does not open a
    // session of its own.
    if (m_state == State::Started)
        type(PasteChord::ControlV);
    else
        m_fallback->postPasteKeystroke();
}

// The desktop asks the user at the first paste through the portal, not before.
void PortalPasteKeystroke::describe(DesktopReport& report) const {
    switch (m_state) {
    case State::Started:
        report.portal = DesktopReport::Road::allowed;
        break;
    case State::Unavailable:
        report.portal = DesktopReport::Road::missing;
        break;
    case State::Asking:
    case State::Available:
    case State::Starting:
        report.portal = DesktopReport::Road::notYetAllowed;
        break;
    }
    m_fallback->describe(report);
}

void PortalPasteKeystroke::start() {
    m_state = State::Starting;
    // Each request is sent from the answer to the one before, because devices can be selected only
    // in an open session and Start comes after the selection. A failure at any step leads to
    // refused().
    m_portal.createSession({}, [this](const QString& session) {
        if (session.isEmpty()) {
            refused("did not open a session");
            return;
        }
        m_session = session;
        // The signal comes from the session's own object, so the connection can be made only now
        // that its path is known.
        m_portal.bus().connect(PortalRequests::service, m_session,
                               QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"),
                               this, SLOT(sessionClosed(QDBusMessage)));
        const QVariant handle = QVariant::fromValue(QDBusObjectPath(m_session));
        m_portal.request(QStringLiteral("SelectDevices"),
                         {handle, QVariantMap{{QStringLiteral("types"), keyboardDevice}}},
                         [this, handle](uint response, const QVariantMap&) {
                             if (response != 0) {
                                 refused("refused the keyboard");
                                 return;
                             }
                             m_portal.request(QStringLiteral("Start"), {handle, QString(), QVariantMap()},
                                              [this](uint answer, const QVariantMap& results) {
                                                  started(answer, results);
                                              });
                         });
    });
}

void PortalPasteKeystroke::started(uint response, const QVariantMap& results) {
    // A response of 0 is not enough, as the user may have granted other devices only: a mask of 3
    // includes the keyboard, a mask of 2 does not.
    if (response != 0 || !(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
        // The portal answers 1 when the user cancelled.
        refused(response == 1 ? "was not allowed to type" : "refused to type");
        return;
    }
    m_state = State::Started;
    // The queue is emptied before anything is pasted, so the timers of these pastes find nothing
    // and no callback runs twice.
    for (Waiting& waiting : std::exchange(m_waiting, {}))
        pasteInto(waiting.target, std::move(waiting.done));
}

// Said once: the pastes still waiting and every later one go the other way.
void PortalPasteKeystroke::refused(const char* reason) {
    std::fprintf(stderr,
                 "Tavrel: the desktop's remote desktop portal %s; pasting into Wayland windows is "
                 "unavailable until Tavrel starts again\n",
                 reason);
    m_portal.closeSession(std::exchange(m_session, QString()));
    // Set before the callbacks can run, so that a paste begun from one of them goes straight to
    // the fallback.
    m_state = State::Unavailable;
    // The queue holds targets weakly; one that has gone by now reaches the fallback as null.
    for (Waiting& waiting : std::exchange(m_waiting, {}))
        m_fallback->runPasteScript(waiting.target.lock(), std::move(waiting.done));
}

void PortalPasteKeystroke::pasteInto(const std::weak_ptr<RunningApplication>& target, ScriptDone done) {
    const std::shared_ptr<RunningApplication> application = target.lock();
    if (application)
        application->activate();
    // A target that is gone does not stop the paste: the keys then go to whichever window has the
    // focus.
    const PasteChord chord =
        pasteChordForWindowClass(application ? application->bundleIdentifier() : QString());
    QTimer::singleShot(activationWait, this, [this, chord, done = std::move(done)] {
        // The session may have been closed during the wait, which leaves no handle to type with.
        if (m_state != State::Started) {
            done(false);
            return;
        }
        type(chord);
        done(true);
    });
}

void PortalPasteKeystroke::type(PasteChord chord) {
    // Keys are released in reverse order, so that a modifier stays down around the key it
    // modifies: Control then V gives Control down, V down, V up, Control up.
    const QList<quint32> keys = evdevKeys(chord);
    for (const quint32 key : keys)
        pressKey(key, true);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        pressKey(*key, false);
}

// The casts matter: the portal's method takes a signed keycode and an unsigned state, and D-Bus
// does not convert between them.
void PortalPasteKeystroke::pressKey(quint32 evdevCode, bool down) {
    m_portal.send(
        QStringLiteral("NotifyKeyboardKeycode"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), int(evdevCode), uint(down ? 1 : 0)});
}

// The desktop ended the session (the user revoked it, say): the next paste asks again.
void PortalPasteKeystroke::sessionClosed(const QDBusMessage& signal) {
    // A late signal about an earlier session must not end the current one.
    if (signal.path() != m_session)
        return;
    m_session.clear();
    m_state = State::Available;
}
