#pragma once

#include "model/KeyboardShortcut.h"

// The global shortcut as the settings window sees it. The application stores and registers it;
// the window only reads, changes and pauses it.
class ShortcutSetting {
public:
    virtual ~ShortcutSetting() = default;

    virtual KeyboardShortcut shortcut() const = 0;
    // Stores the shortcut and, unless suspended, registers it at once.
    virtual void setShortcut(const KeyboardShortcut& shortcut) = 0;
    // While the recorder listens, no combination is registered.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // The desktop refused the last registration: another program holds the combination.
    virtual bool isRefused() const = 0;
    // The desktop does not hand every press of the shortcut to Tavrel: it must bind the shortcut
    // to `tavrel --show` itself.
    virtual bool needsDesktopBinding() const = 0;
};
