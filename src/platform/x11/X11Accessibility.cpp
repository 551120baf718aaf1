#include "platform/x11/X11Accessibility.h"

#include "platform/x11/AtspiBus.h"
#include "platform/x11/AtspiFocus.h"
#include "platform/x11/AtspiWorker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xtest.h>

#include <mutex>

namespace {

struct SettingsProgram {
    const char* desktop;
    const char* program;
    const char* argument;
};

// The accessibility settings of the desktops that have them, by XDG_CURRENT_DESKTOP.
constexpr SettingsProgram settingsPrograms[] = {
    {"GNOME", "gnome-control-center", "universal-access"},
    {"Unity", "gnome-control-center", "universal-access"},
    {"KDE", "systemsettings", "kcm_access"},
    {"KDE", "systemsettings5", "kcm_access"},
    {"X-Cinnamon", "cinnamon-settings", "universal-access"},
    {"XFCE", "xfce4-accessibility-settings", nullptr},
    {"MATE", "mate-at-properties", nullptr},
};

// Runs on the AT-SPI worker.
bool editOnWorker(qint64 processIdentifier, const Accessibility::ElementEdit& edit,
                  const std::stop_token& stop) {
    const std::optional<bool> busRunning = AtspiBus::isRunning();
    if (!busRunning)
        return false;
    // Without the accessibility bus there is nothing to ask, and libatspi would try to start it.
    if (!*busRunning || !AtspiBus::connect())
        return edit(nullptr);
    const std::optional<std::unique_ptr<AccessibleElement>> element =
        AtspiFocus::focusedElement(processIdentifier, stop);
    return element && edit(element->get());
}

} // namespace

// Carries results from the worker to the main thread for as long as X11Accessibility lives: the
// worker serves every user of AT-SPI, and may finish a job after the one who asked is gone.
class X11Accessibility::Results {
public:
    explicit Results(QObject* receiver)
        : m_receiver(receiver) {}

    void post(std::function<void()> call) {
        const std::lock_guard lock(m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    }
    void close() {
        const std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

X11Accessibility::X11Accessibility(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
    , m_receiver(std::make_unique<QObject>())
    , m_results(std::make_shared<Results>(m_receiver.get())) {
}

// Results still queued for the receiver go with it.
X11Accessibility::~X11Accessibility() {
    m_results->close();
}

bool X11Accessibility::isProcessTrusted() const {
    return m_session->hasExtension(&xcb_test_id);
}

void X11Accessibility::requestTrust() {
    // Applications join the accessibility bus only while it is enabled.
    QDBusMessage enable = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
           << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().send(enable);
    openAccessibilitySettings();
}

void X11Accessibility::openAccessibilitySettings() {
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    for (const SettingsProgram& settings : settingsPrograms) {
        if (!desktops.contains(QLatin1String(settings.desktop), Qt::CaseInsensitive))
            continue;
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(settings.program));
        if (program.isEmpty())
            continue;
        QStringList arguments;
        if (settings.argument)
            arguments << QString::fromLatin1(settings.argument);
        QProcess::startDetached(program, arguments);
        return;
    }
}

// The process in front is read here, where the X connection is; the rest waits on other
// applications and runs on the worker.
void X11Accessibility::editFocusedElement(ElementEdit edit, EditDone done) {
    const std::optional<xcb_window_t> active = m_session->activeWindow();
    const qint64 processIdentifier = active ? m_session->windowProcessId(*active) : 0;
    // Started on the first edit, so that a session that never pastes automatically runs no thread
    // for it.
    if (!m_worker)
        m_worker = AtspiWorker::shared();
    m_worker->post([processIdentifier, edit = std::move(edit), done = std::move(done),
                    results = m_results](const std::stop_token& stop) mutable {
        const bool succeeded = editOnWorker(processIdentifier, edit, stop);
        results->post([done = std::move(done), succeeded] { done(succeeded); });
    });
}
