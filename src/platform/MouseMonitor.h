#pragma once

#include <QPoint>

#include <functional>
#include <optional>

// Mouse presses anywhere on the desktop, and the pointer.
class MouseMonitor {
public:
    using Handler = std::function<void()>;
    using Token = int;

    virtual ~MouseMonitor() = default;

    // The handler runs on the main thread for each left or right press outside Tavrel's own
    // windows. No value when the desktop refuses the monitor.
    virtual std::optional<Token> addMouseDownMonitor(Handler handler) = 0;
    virtual void removeMonitor(Token token) = 0;
    // False where presses in some applications are not seen: under a Wayland compositor XWayland
    // sees only those in X windows.
    virtual bool seesEveryPress() const = 0;
    // The pointer in global coordinates (y downwards).
    virtual QPoint pointerPosition() const = 0;
};
