#include "platform/x11/X11Accessibility.h"

#include "platform/atspi/AtspiClient.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xtest.h>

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

} // namespace

X11Accessibility::X11Accessibility(std::shared_ptr<X11Session> session)
    : m_session(std::move(session)) {
}

X11Accessibility::~X11Accessibility() = default;

bool X11Accessibility::isProcessTrusted() const {
    return m_session->hasExtension(&xcb_test_id);
}

void X11Accessibility::requestTrust() {
    client().enableBus();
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

void X11Accessibility::findFocusedElement(AccessibleElement::Answer<FocusedElement> done) {
    const std::optional<xcb_window_t> active = m_session->activeWindow();
    const qint64 processIdentifier = active ? m_session->windowProcessId(*active) : 0;
    client().findFocusedElement(processIdentifier, std::move(done));
}

AtspiClient& X11Accessibility::client() {
    if (!m_client)
        m_client = std::make_unique<AtspiClient>(QDBusConnection::sessionBus());
    return *m_client;
}
