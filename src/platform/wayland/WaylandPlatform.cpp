#include "platform/wayland/WaylandPlatform.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "platform/wayland/WaylandWorkspace.h"
#include "protocols/foreign-toplevel-client.h"

namespace WaylandPlatform {

namespace {
constexpr std::chrono::milliseconds startTimeout{1000};
} // namespace

void takeOver(Platform& platform) {
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(startTimeout);
    if (!connection)
        return;
    if (connection->hasGlobal(zwlr_foreign_toplevel_manager_v1_interface.name))
        platform.workspace = std::make_unique<WaylandWorkspace>(connection, std::move(platform.workspace));
    platform.pasteKeystroke = std::make_unique<WaylandPasteKeystroke>(
        WaylandVirtualKeyboard::create(connection), *platform.workspace,
        WaylandPasteKeystroke::Fallback{.keystroke = std::move(platform.pasteKeystroke),
                                        .pasteboard = nullptr});
    // The toplevels listed at once, so that the application in front is known from the start.
    connection->roundTrip(startTimeout);
}

} // namespace WaylandPlatform
