#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The X desktop as a user reaches it: xdotool moves, clicks and types, xclip copies and reads,
// xwininfo and xprop tell which windows are there, import takes pictures of the screen. Every
// wait is bounded, and every process started here is stopped by its own PID.
class Desktop {
public:
    using WindowId = quint32;

    struct Window {
        WindowId id = 0;
        // Position on the screen and size, without any frame of the window manager.
        QRect geometry;
        bool isViewable = false;
        bool isOverrideRedirect = false;
    };

    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Runs a program to its end while the event loop turns (the program may need an answer from
    // this process on the X server); its standard output, empty after a failure or a hang.
    static QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
    static bool hasProgram(const QString& program);
    // Fills each named option ("--tavrel PROGRAM") from a test program's arguments; the rest
    // are left for QTest.
    static QStringList takeOptions(const QStringList& arguments,
                                   const QList<std::pair<QString, QString*>>& options);

    // The windows of a process whose WM_CLASS class matches the pattern (a regular expression).
    static QList<WindowId> windows(qint64 pid, const QString& classPattern, bool onlyVisible);
    // The windows whose WM_CLASS is exactly this instance and class name.
    static QList<WindowId> windowsOfClass(const QString& className, const QString& instanceName);
    static std::optional<Window> window(WindowId id);
    static std::optional<WindowId> parent(WindowId id);
    static QString windowName(WindowId id);
    static bool isDescendant(WindowId id, WindowId ancestor);
    // The window types the window asks for, such as "_NET_WM_WINDOW_TYPE_UTILITY".
    static QStringList windowTypes(WindowId id);
    static std::optional<WindowId> activeWindow();
    static void activate(WindowId id);
    static void moveWindow(WindowId id, QPoint topLeft);
    static QSize screenSize();
    // The work area of the first desktop, where the window manager lets windows be placed.
    static QRect workArea();

    static QPoint pointer();
    static void moveTo(QPoint point);
    // Button 1 is the left one, 3 the right one.
    static void click(QPoint point, int button = 1);
    // An X key chord in xdotool's notation, such as "super+shift+v".
    static void key(const QString& chord);
    // Types the text into the focused window, key by key.
    static void type(const QString& text);
    // A picture of this part of the screen, as the user sees it.
    static void screenshot(const QString& path, QRect area);

    // Takes CLIPBOARD with the content as xclip does; returns once xclip owns it. xclip keeps
    // serving until another program takes CLIPBOARD.
    QProcess* copy(const QByteArray& content, const QString& target = QStringLiteral("UTF8_STRING"));
    static QByteArray clipboardText();

    // Starts a program of the test's own; stopped with the others at the end.
    QProcess* start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment);
    // Stops one process started here.
    void stop(QProcess* process);
    // Stops every process started here that still runs.
    void stopAll();

private:
    static void stopProcess(QProcess& process);

    std::vector<std::unique_ptr<QProcess>> m_processes;
};
