#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The windows of the sway session the tests run in, as sway's IPC (swaymsg) tells of them: the
// headless session has no screen to take pictures of.
class SwayTree {
public:
    struct Window {
        qint64 id = 0;
        qint64 pid = 0;
        // The application id of a Wayland window, the WM_CLASS class of an X one.
        QString appId;
        // "xdg_shell" or "xwayland".
        QString shell;
        QString title;
        bool isFocused = false;
        bool isVisible = false;
        QRect rect;
    };

    // Every window sway manages, tiled or floating; nothing when sway does not answer.
    static QList<Window> windows();
    static std::optional<Window> focusedWindow();
    // One line per window, for the log of a failed test.
    static QString summary();
};
