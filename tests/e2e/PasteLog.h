#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class Desktop;
class QProcess;

// Tavrel's own account of its pastes: its standard error with the tavrel.paste category on, in a
// file. A case reads from it which road a paste took instead of guessing from timings.
class PasteLog {
public:
    explicit PasteLog(QString path)
        : m_path(std::move(path)) {}

    static inline const QString inserted = QStringLiteral("inserted through the focused element");

    // Starts Tavrel, its standard error going to the log; the process is Tavrel's own.
    QProcess* startTavrel(Desktop& desktop, const QString& tavrel, QProcessEnvironment environment) const;
    // How each paste ended, oldest first.
    QStringList outcomes() const;
    // Whether a step of a paste ran out of time, so that a slower road was taken.
    bool hasTimedOut() const;
    // Whether the last paste went in through the focused element exactly when the editor is on the
    // accessibility bus, unless a step ran out of time first and a slower road took over.
    bool tookRoad(bool throughAccessibility) const;
    // The paste keystrokes that road may send at most.
    int keystrokesAllowed() const;
    QString text() const;

private:
    QString m_path;
};
