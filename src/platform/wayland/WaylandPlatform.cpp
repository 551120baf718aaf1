#include "platform/wayland/WaylandPlatform.h"

#include "platform/wayland/DataControl.h"
#include "platform/wayland/PortalHotKeyService.h"
#include "platform/wayland/PortalPasteKeystroke.h"
#include "platform/wayland/WaylandAccessibility.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "platform/wayland/WaylandWorkspace.h"

#include "protocols/foreign-toplevel-client.h"

#include <wayland-client.h>

#include <cstdio>

namespace WaylandPlatform {

namespace {

constexpr std::chrono::milliseconds startTimeout{1000};

// The compositor's clipboard in place of the platform's; the platform's is returned, since its
// paste keystroke may refer to it. Null where the compositor keeps its clipboard to itself. The
// clipboard has a connection of its own: a copy the compositor cannot pass on ends it, and the
// application in front and the keyboard must not go with it.
std::unique_ptr<Pasteboard> takeOverClipboard(Platform& platform,
                                              const std::shared_ptr<WaylandConnection>& connection,
                                              std::unique_ptr<BridgedClipboard> xwaylandClipboard) {
    std::shared_ptr<WaylandConnection> own = WaylandConnection::open(startTimeout);
    if (!own || !own->seat())
        own = connection;
    zwlr_data_control_manager_v1* manager = DataControl::bind(*own);
    if (!manager) {
        // With XWayland the X server still tells of copies in X applications.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            std::fputs("Tavrel: the Wayland compositor offers no clipboard-manager protocol; copies are "
                       "recorded only while a Tavrel window has the focus\n",
                       stderr);
        return nullptr;
    }
    auto pasteboard = std::make_unique<WaylandPasteboard>(own, manager);
    if (xwaylandClipboard)
        pasteboard->vetBridgedCopies(std::move(xwaylandClipboard));
    return std::exchange(platform.pasteboard, std::move(pasteboard));
}

// The compositor's virtual keyboard, else the desktop's RemoteDesktop portal, else the platform's
// own keystroke. Without an X server, the focused element comes from Tavrel's own AT-SPI client.
void takeOverPasteKeystroke(Platform& platform, const std::shared_ptr<WaylandConnection>& connection,
                            std::unique_ptr<Pasteboard> replacedPasteboard, const QDBusConnection& bus,
                            bool hasX) {
    auto* pasteboard = dynamic_cast<WaylandPasteboard*>(platform.pasteboard.get());
    auto portal = std::make_unique<PortalPasteKeystroke>(std::move(platform.pasteKeystroke), bus);
    std::unique_ptr<WaylandVirtualKeyboard> keyboard = WaylandVirtualKeyboard::create(connection);
    std::unique_ptr<AtspiClient> client = hasX ? nullptr : std::make_unique<AtspiClient>(bus);
    if (keyboard || client) {
        std::function<bool()> canType = [connection, typing = keyboard != nullptr] {
            return typing && !connection->isBroken();
        };
        platform.accessibility = std::make_unique<WaylandAccessibility>(
            std::move(platform.accessibility), std::move(canType), std::move(client));
    }
    platform.pasteKeystroke = std::make_unique<WaylandPasteKeystroke>(
        std::move(keyboard), *platform.workspace, pasteboard,
        WaylandPasteKeystroke::Fallback{.pasteboard = std::move(replacedPasteboard),
                                        .keystroke = std::move(portal)});
}

} // namespace

bool isCompositorReachable() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (display)
        wl_display_disconnect(display);
    return display != nullptr;
}

bool takeOver(Platform& platform, std::unique_ptr<BridgedClipboard> xwaylandClipboard) {
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(startTimeout);
    if (!connection || !connection->seat())
        return false;
    if (connection->hasGlobal(zwlr_foreign_toplevel_manager_v1_interface.name))
        platform.workspace = std::make_unique<WaylandWorkspace>(connection, std::move(platform.workspace));
    // The X clipboard is handed over exactly where the platform has an X server.
    const bool hasX = xwaylandClipboard != nullptr;
    std::unique_ptr<Pasteboard> replacedPasteboard =
        takeOverClipboard(platform, connection, std::move(xwaylandClipboard));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    takeOverPasteKeystroke(platform, connection, std::move(replacedPasteboard), bus, hasX);
    platform.hotKeys = std::make_unique<PortalHotKeyService>(std::move(platform.hotKeys), bus);
    // The toplevels listed at once, so that the application in front is known from the start.
    connection->roundTrip(startTimeout);
    return true;
}

} // namespace WaylandPlatform
