#pragma once

#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"
#include "platform/wayland/PortalRequests.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

// The paste keystroke through the desktop's RemoteDesktop portal (GNOME, KDE Plasma), which types
// into Wayland and X applications alike. The desktop asks the user once per run of Tavrel, at the
// first paste; a paste waits for that answer a while. Where the portal is missing or the user
// refuses, the platform's other keystroke stays.
class PortalPasteKeystroke : public QObject, public PasteKeystroke {
    Q_OBJECT
public:
    // How long a paste waits for the user to allow typing.
    static constexpr std::chrono::seconds consentWait{30};

    PortalPasteKeystroke(std::unique_ptr<PasteKeystroke> fallback, QDBusConnection bus);
    ~PortalPasteKeystroke() override;

    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override;
    void postPasteKeystroke() override;
    void describe(DesktopReport& report) const override;

private:
    enum class State { Asking, Available, Starting, Started, Unavailable };
    struct Waiting {
        std::weak_ptr<RunningApplication> target;
        ScriptDone done;
        quint64 serial;
    };

    void start();
    void started(uint response, const QVariantMap& results);
    void refused(const char* reason);
    void pasteInto(const std::weak_ptr<RunningApplication>& target, ScriptDone done);
    void type(PasteChord chord);
    void pressKey(quint32 evdevCode, bool down);
    Q_SLOT void sessionClosed(const QDBusMessage& signal);

    std::unique_ptr<PasteKeystroke> m_fallback;
    PortalRequests m_portal;
    State m_state = State::Asking;
    QString m_session;
    std::vector<Waiting> m_waiting;
    quint64 m_serial = 0;
};
