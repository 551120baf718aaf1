#include "platform/wayland/WaylandPlatform.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/PortalHotKeyService.h"
#include "platform/wayland/PortalPasteKeystroke.h"
#include "platform/wayland/WaylandPasteboard.h"

#include "protocols/data-control-client.h"

#include <cstdio>

namespace WaylandPlatform {

namespace {

constexpr std::chrono::milliseconds startTimeout{1000};

// The platform's own paste keystroke, kept with the clipboard it was made for (it may refer to
// it) once the compositor's clipboard has taken that one's place.
class RetainedPasteKeystroke : public PasteKeystroke {
public:
    RetainedPasteKeystroke(std::unique_ptr<Pasteboard> pasteboard, std::unique_ptr<PasteKeystroke> keystroke)
        : m_pasteboard(std::move(pasteboard)), m_keystroke(std::move(keystroke)) {}

    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override {
        m_keystroke->runPasteScript(target, std::move(done));
    }
    void postPasteKeystroke() override { m_keystroke->postPasteKeystroke(); }

private:
    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<PasteKeystroke> m_keystroke;
};

void takeOverClipboard(Platform& platform, const std::shared_ptr<WaylandConnection>& connection) {
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        connection->bind(zwlr_data_control_manager_v1_interface, 2));
    if (!manager) {
        // With XWayland the X server still tells of copies in X applications.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            std::fputs("Tavrel: the Wayland compositor offers no clipboard-manager protocol; copies are "
                       "recorded only while a Tavrel window has the focus\n",
                       stderr);
        return;
    }
    std::unique_ptr<Pasteboard> previous = std::exchange(
        platform.pasteboard, std::make_unique<WaylandPasteboard>(connection, manager));
    platform.pasteKeystroke =
        std::make_unique<RetainedPasteKeystroke>(std::move(previous), std::move(platform.pasteKeystroke));
}

} // namespace

bool takeOver(Platform& platform) {
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(startTimeout);
    if (!connection || !connection->seat())
        return false;
    takeOverClipboard(platform, connection);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    platform.hotKeys = std::make_unique<PortalHotKeyService>(std::move(platform.hotKeys), bus);
    platform.pasteKeystroke = std::make_unique<PortalPasteKeystroke>(std::move(platform.pasteKeystroke), bus);
    return true;
}

} // namespace WaylandPlatform
