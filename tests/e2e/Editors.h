#pragma once

#include "Desktop.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// Editors of other toolkits, each showing one file: a GTK and a Qt editor that save it on
// Control+S, and a terminal whose shell copies every byte typed into it to the file.
struct EditorProgram {
    QString name;
    QString windowClass;
    bool savesOnKey;
    bool joinsAccessibilityBus;
    // Written to the fresh user's configuration folder before the editor starts.
    QString settingsFile;
    QByteArray settings;
};

extern const QList<EditorProgram> editorPrograms;

// Typed behind each paste: once it has arrived, anything the paste were to bring later would
// show up behind it.
extern const QString sentinel;

// An editor of the paste tests as it runs.
struct Editor {
    const EditorProgram* program = nullptr;
    QProcess* process = nullptr;
    Desktop::WindowId window = 0;
    QString file;
};

// The editors that pastes go into, run for a fresh user whose home is the given folder, and the
// log of the paste keystrokes Tavrel sends: Tavrel finds the folder's bin/xdotool first on its
// PATH, which notes each keystroke before it sends it.
class Editors {
public:
    Editors(Desktop& desktop, QString userFolder);

    // Puts the noting xdotool into the user's bin folder.
    bool installKeystrokeNoter() const;
    // Runs the editors on a session whose accessibility bus is on or off, as asked; each editor
    // comes up with an empty file at the top left of the screen.
    bool run(bool accessibilityBus, QProcessEnvironment environment);
    void stop();
    Editor editor(const QString& name) const;
    // Switches the session's accessibility bus on or off; false when switched on it did not start.
    static bool switchAccessibilityBus(bool on);
    static bool isAccessibilityBusRunning();

    // Activates the editor and empties it: the editors that save start from a saved, unchanged
    // document, the terminal from the end of its file. Where the editor's file will show a paste
    // from; nothing when the editor could not be readied.
    std::optional<qint64> ready(const Editor& editor) const;
    // Whether the editor's file from the offset on comes to pass the test; a key chord saves
    // it first where needed.
    static bool waitForFile(const Editor& editor, qint64 offset,
                            const std::function<bool(const QString&)>& test);
    static QString fileText(const Editor& editor, qint64 offset);
    // Whether the paste has changed what the editor shows. Nothing is pressed meanwhile: a key
    // chord of the test's own would mix with the paste keystroke.
    static bool waitForArrival(const Editor& editor, qint64 offset, const QString& text);
    // How often Tavrel has run its paste keystroke, through xdotool.
    qsizetype pasteKeystrokes() const;

private:
    QString userFile(const QString& name) const;

    Desktop& m_desktop;
    QString m_userFolder;
    QMap<QString, Editor> m_editors;
    bool m_onAccessibilityBus = false;
};
