#pragma once

#include <QString>

struct Platform;

// What works on this desktop, as the services in use tell it: which clipboard Tavrel reads, how it
// can paste and how its shortcut is bound. Each service fills its own part.
struct DesktopReport {
    enum class Clipboard {
        // The X server's selections, on an X desktop.
        x11,
        // The compositor's data-control protocol: every application's copies.
        waylandDataControl,
        // XWayland's selections under a compositor without data-control: X applications' copies only.
        xwaylandOnly,
        // Qt's clipboard alone: copies are seen only while a Tavrel window has the focus.
        focusOnly,
    };
    // One way of pasting into the application in front.
    enum class Road { missing, notYetAllowed, allowed };
    enum class ShortcutBinding {
        // A grab of Tavrel's own that sees every application's keys.
        ownGrab,
        // The desktop's GlobalShortcuts portal.
        portal,
        // Nothing that sees every application: the desktop has to run `tavrel --show`.
        desktopMustBind,
    };

    Clipboard clipboard = Clipboard::focusOnly;
    Road accessibility = Road::missing;
    Road keystroke = Road::missing;
    Road virtualKeyboard = Road::missing;
    Road portal = Road::missing;
    ShortcutBinding shortcut = ShortcutBinding::desktopMustBind;
    // The key the portal assigned, as the desktop describes it; empty when it does not say.
    QString portalTrigger;

    // Asks every service of the platform, as things stand now.
    static DesktopReport of(const Platform& platform);
};
