/*
 * Builds the X11 services on the X connection Qt already holds, with one session object shared
 * among them. The Qt platform must be chosen before the application object exists, and the
 * services built after it, since they take the connection from it and some install event filters
 * on it.
 */
#include "platform/x11/X11Platform.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Beeper.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11MouseMonitor.h"
#include "platform/x11/X11PasteKeystroke.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XWaylandClipboard.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace X11Platform {

std::unique_ptr<Platform> create() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface exists but has no connection.
    if (!x11 || !x11->connection())
        return nullptr;
    auto session = std::make_shared<X11Session>(x11->connection());
    auto platform = std::make_unique<Platform>();
    auto pasteboard = std::make_unique<X11Pasteboard>(session);
    // Keeps a plain reference, so the pasteboard must outlive it. The move below passes on
    // ownership only; the object stays at the same address.
    platform->pasteKeystroke = std::make_unique<X11PasteKeystroke>(session, *pasteboard);
    platform->pasteboard = std::move(pasteboard);
    platform->workspace = std::make_unique<X11Workspace>(session);
    platform->hotKeys = std::make_unique<X11HotKeyService>(session);
    platform->mouseMonitor = std::make_unique<X11MouseMonitor>(session);
    platform->accessibility = std::make_unique<X11Accessibility>(session);
    platform->beeper = std::make_unique<X11Beeper>(session);
    return platform;
}

std::unique_ptr<BridgedClipboard> bridgedClipboard() {
    if (!X11Session::isUnderWayland())
        return nullptr;
    return std::make_unique<XWaylandClipboard>();
}

void preferXcbUnderWayland() {
    // A variable set to an empty string still counts as set, so an empty QT_QPA_PLATFORM is left
    // alone.
    if (X11Session::isUnderWayland() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

bool hasLostServer() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The xcb error state is zero while the connection works and stays nonzero once it has broken.
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
}

} // namespace X11Platform
