#pragma once

#include <QString>

// One writer per history file, whichever display each Tavrel runs on: an advisory lock (flock) on a
// file in the data folder. The kernel lets go of it when its holder ends, however it ends, so a
// Tavrel that crashed never stands in the way of the next one. Used by one thread at a time.
class HistoryLock {
public:
    enum class State {
        Held,
        HeldByAnother,
        // Something other than a regular file of this user's has the lock file's name: a folder, a
        // link, a FIFO, another user's file. Another Tavrel may be using it in some way of its own,
        // so it counts as held.
        NotALockFile,
        // The data folder is missing and cannot be made.
        NoFolder,
        // No lock file can be made in the folder; nothing else can be written there either.
        Unavailable,
    };

    // The lock file, history.json.lock in the folder.
    explicit HistoryLock(const QString& folderPath);
    ~HistoryLock();

    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    // Makes the folder (0700) when it is missing and takes the lock, unless this process still holds
    // it. Only a regular file of this user's, or none, is ever taken as the lock file. A lock whose file went
    // away with its folder is taken again on a new file, which another Tavrel may hold by then.
    State acquire();
    const QString& filePath() const { return m_filePath; }
    // What the user is told when the lock file's name is taken.
    static QString notALockFileNotice(const QString& lockFilePath);

private:
    bool holds() const;
    void release();

    const QString m_folderPath;
    const QString m_filePath;
    int m_descriptor = -1;
};
