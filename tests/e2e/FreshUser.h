#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A user of its own for the programs a test starts: a home with the XDG folders and a private
// runtime folder, deleted when the test ends.
class FreshUser {
public:
    // Makes the folders; false when they cannot be made.
    bool make() const;
    QString path() const { return m_home.path(); }
    QString filePath(const QString& name) const { return m_home.filePath(name); }
    // The test's own environment with the user's folders, X11 for Qt, and the user's bin folder
    // first on the PATH.
    QProcessEnvironment environment() const;
    // The texts in Tavrel's history file, newest first; nothing when it is missing.
    QStringList history() const;

private:
    QTemporaryDir m_home;
};
