/*
 * Starts text editors of several toolkits, brings one to a known empty state and watches its file
 * to learn what a paste delivered. run() has to succeed first: it switches the accessibility bus,
 * starts the programs and records process, window and file under each name, which editor() hands
 * out as a copy. ready() then returns the offset at which a paste will begin, and waitForArrival()
 * and waitForFile() take that offset so that older text does not count. The files on disk are
 * where the results are read.
 */
#include "Editors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <utility>

namespace {

constexpr int windowTimeoutMilliseconds = 5000;
constexpr int pasteTimeoutMilliseconds = 5000;

// Where the editors sit: clear of where the paste tests open Tavrel's popup and menus.
constexpr QPoint editorOrigin{20, 20};

// Creates the parent folders first, as a settings file may lie in folders that do not exist yet.
// Truncating drops what an earlier run left behind, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

// The name is at once the command to start, the key in the map of running editors and the stem of
// the text file, so it must be unique. A running Editor points into this list.
const QList<EditorProgram> editorPrograms = {
    {QStringLiteral("mousepad"), QStringLiteral("^Mousepad$"), true, true, {}, {}},
    // FeatherPad would add a line break to the text on each save.
    {QStringLiteral("featherpad"), QStringLiteral("^FeatherPad$"), true, true,
     QStringLiteral("featherpad/fp.conf"), "[text]\nappendEmptyLine=false\n"},
    {QStringLiteral("xterm"), QStringLiteral("^XTerm$"), false, false, {}, {}},
};

const QString sentinel = QStringLiteral("#END");

Editors::Editors(Desktop& desktop, QString userFolder)
    : m_desktop(desktop)
    , m_userFolder(std::move(userFolder)) {
}

QString Editors::userFile(const QString& name) const {
    return QDir(m_userFolder).filePath(name);
}

// The real xdotool is looked up here and written into the script with its full path: the script's
// folder comes first on the user's PATH, so a bare name would make the script call itself without
// end.
bool Editors::installKeystrokeNoter() const {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QFile noter(userFile(QStringLiteral("bin/xdotool")));
    if (xdotool.isEmpty() || !QDir(m_userFolder).mkpath(QStringLiteral("bin")) ||
        !noter.open(QIODevice::WriteOnly))
        return false;
    // A call such as "xdotool key ctrl+v" adds the line "key ctrl+v" to the log before the real
    // program takes over.
    noter.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' \"$@\"\n")
                    .arg(userFile(QStringLiteral("keystrokes.log")), xdotool)
                    .toUtf8());
    noter.close();
    return noter.setPermissions(noter.permissions() | QFile::ExeOwner);
}

// Editors already running with the same bus setting are kept, and the environment passed in is
// then not used. Otherwise all are stopped before the switch, since the variables set below reach
// a program only when it starts.
bool Editors::run(bool accessibilityBus, QProcessEnvironment environment) {
    if (!m_editors.isEmpty() && m_onAccessibilityBus == accessibilityBus)
        return true;
    stop();
    if (!switchAccessibilityBus(accessibilityBus))
        return false;
    m_onAccessibilityBus = accessibilityBus;
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // GTK starts the accessibility bus itself unless told not to.
    if (!accessibilityBus)
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    for (const EditorProgram& program : editorPrograms) {
        Editor editor;
        editor.program = &program;
        editor.file = userFile(program.name + QStringLiteral(".txt"));
        // The file is there, and empty, before the editor opens it.
        if (!writeFile(editor.file, {}))
            return false;
        if (!program.settingsFile.isEmpty() &&
            !writeFile(userFile(QStringLiteral("config/") + program.settingsFile), program.settings))
            return false;
        // The terminal's line discipline hands each byte on at once, carriage returns as newlines.
        const QStringList arguments =
            program.savesOnKey
                ? QStringList{editor.file}
                : QStringList{"-u8",      "-e", "sh", "-c", "stty -icanon min 1 time 0; exec cat > \"$0\"",
                              editor.file};
        // For the terminal, sh takes the argument after the script as $0, so the path reaches the
        // redirection whole, even with spaces in it.
        editor.process = m_desktop.start(program.name, arguments, environment);
        if (!editor.process)
            return false;
        // Recorded before the window is awaited, so that stop() also ends an editor that never
        // showed one.
        m_editors.insert(program.name, editor);
        const qint64 pid = editor.process->processId();
        // A reference into the map: the window found below must land in the stored entry, not in
        // the local copy.
        Editor& started = m_editors[program.name];
        if (!QTest::qWaitFor(
                [&] {
                    // An empty list gives 0, which stands for no window yet.
                    started.window = Desktop::windows(pid, program.windowClass, true).value(0);
                    return started.window != 0;
                },
                windowTimeoutMilliseconds)) {
            qWarning("%s showed no window", qPrintable(program.name));
            return false;
        }
        Desktop::moveWindow(started.window, editorOrigin);
        Desktop::run(QStringLiteral("xdotool"),
                     {"windowsize", QString::number(started.window), "600", "400"});
    }
    return true;
}

void Editors::stop() {
    for (const Editor& editor : std::as_const(m_editors))
        m_desktop.stop(editor.process);
    m_editors.clear();
}

// An unknown name gives a default Editor with a null program, which ready() and the waits must not
// be given.
Editor Editors::editor(const QString& name) const {
    return m_editors.value(name);
}

bool Editors::switchAccessibilityBus(bool on) {
    // What Tavrel does when it asks for the permission; the bus starts on the call. Once started,
    // the bus runs to the session's end: switched off, it keeps running and toolkits stay off it.
    Desktop::run(QStringLiteral("dbus-send"),
                 {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                  on ? "variant:boolean:true" : "variant:boolean:false"});
    if (on && !isAccessibilityBusRunning()) {
        qWarning("the accessibility bus did not start");
        return false;
    }
    // Qt programs join a running bus whose address the root window holds, whatever the switch says;
    // the bus puts it there only when it starts, so a switch back on puts it back.
    if (!on) {
        Desktop::run(QStringLiteral("xprop"), {"-root", "-remove", "AT_SPI_BUS"});
        return true;
    }
    const QByteArray reply =
        Desktop::run(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                                   "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    // The address is the part between the first two quotes: a reply ending in string
    // "unix:path=/tmp/a" gives unix:path=/tmp/a. A reply without quotes gives an empty address.
    const QString address = QString::fromUtf8(reply).section(u'"', 1, 1);
    if (address.isEmpty()) {
        qWarning("the accessibility bus gave no address");
        return false;
    }
    Desktop::run(QStringLiteral("xprop"), {"-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address});
    return true;
}

// Asks the message bus who owns the name instead of calling the accessibility bus, because a call
// to that service would itself start it.
bool Editors::isAccessibilityBusRunning() {
    return Desktop::run(QStringLiteral("dbus-send"),
                        {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"})
        .contains("boolean true");
}

std::optional<qint64> Editors::ready(const Editor& editor) const {
    Desktop::activate(editor.window);
    // No key is pressed until the editor is the active window, or the select and delete below
    // could hit another program.
    if (!QTest::qWaitFor([&] { return Desktop::activeWindow().value_or(0) == editor.window; },
                         windowTimeoutMilliseconds)) {
        qWarning("%s did not become the active window", qPrintable(editor.program->name));
        return std::nullopt;
    }
    // The terminal's file cannot be emptied by keys, so the paste is told apart by position: with
    // 12 bytes in the file, 12 is returned and reading starts behind them.
    if (!editor.program->savesOnKey)
        return QFileInfo(editor.file).size();
    Desktop::key(QStringLiteral("ctrl+a"));
    Desktop::key(QStringLiteral("Delete"));
    // Saved: the paste is then seen by the mark of a changed document.
    if (!waitForFile(editor, 0, [&editor](const QString& content) {
            // An empty file alone is not enough: it may have been empty all along while the title
            // still carries the mark, and waitForArrival() would then succeed before any paste.
            return content.isEmpty() && !Desktop::windowName(editor.window).startsWith(u'*');
        }))
        return std::nullopt;
    return 0;
}

// The save runs in the editor's own process, so a read right after the key may still see the old
// file; the next round presses and reads again. The test is therefore called repeatedly and should
// have no side effects.
bool Editors::waitForFile(const Editor& editor, qint64 offset,
                          const std::function<bool(const QString&)>& test) {
    return QTest::qWaitFor(
        [&] {
            if (editor.program->savesOnKey)
                Desktop::key(QStringLiteral("ctrl+s"));
            return test(fileText(editor, offset));
        },
        pasteTimeoutMilliseconds);
}

// For editors that save, the text is not compared: any change marks the title. This needs the
// unmarked title ready() leaves behind, and what arrived has to be checked with waitForFile()
// afterwards.
bool Editors::waitForArrival(const Editor& editor, qint64 offset, const QString& text) {
    return QTest::qWaitFor(
        [&] {
            // The editors mark a changed document's title.
            return editor.program->savesOnKey ? Desktop::windowName(editor.window).startsWith(u'*')
                                              : fileText(editor, offset).contains(text);
        },
        pasteTimeoutMilliseconds);
}

// The offset counts bytes, not characters, and must fall between two UTF-8 characters. A file that
// cannot be read looks the same as an empty one.
QString Editors::fileText(const Editor& editor, qint64 offset) {
    QFile file(editor.file);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return QString::fromUtf8(file.readAll());
}

// One line is one call, and a missing log means none so far. The log is not emptied between
// pastes, so compare counts: 3 before and 4 after is one keystroke.
qsizetype Editors::pasteKeystrokes() const {
    QFile log(userFile(QStringLiteral("keystrokes.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
}
