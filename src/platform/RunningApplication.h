#pragma once

#include <QString>

// An application with a window on the desktop. Held weakly by its users: the backend drops
// its own reference once the application is gone.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    // 0 when the desktop does not tell.
    virtual qint64 processIdentifier() const = 0;
    // Empty when unknown (the class part of WM_CLASS on X11).
    virtual QString bundleIdentifier() const = 0;
    // Empty when unknown.
    virtual QString localizedName() const = 0;
    // Asks the desktop to bring the application to the front and returns at once; does nothing
    // once it is gone.
    virtual void activate() = 0;
};
