#pragma once

#include "model/ClipboardEntry.h"
#include "model/HistoryLock.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Failures to read or write the history file. Off by default: the user never hears of them, but a
// developer can.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// Writes the history file on a thread of its own, so that a large history never holds up the
// caller. Only the newest snapshot matters: one that has not started yet is replaced by a newer
// one, while a write in progress always finishes. Before each write the data folder is made again
// if it went away, and the lock is checked: a writer that lost the file to another Tavrel stops.
class AtomicReplacement;

class HistoryWriter {
public:
    // history.json, named in what the user is told; the file written, which is history.json itself
    // or the end of the links from it; the lock, which only this writer uses from now on.
    HistoryWriter(QString fileURL, QString targetURL, HistoryLock& lock);
    // Waits for every scheduled write.
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // The file on disk did not decode: the first write that gets as far as replacing it moves it
    // aside first, to history.json.unreadable or the first of history.json.unreadable-2, -3, ...
    // that is free.
    void keepUnreadableFile();
    // Schedules writing the entries atomically (0600) and returns at once. The list and its texts
    // are shared, not copied; a failure leaves the previous file whole.
    void write(QList<ClipboardEntry> entries);
    // Returns when every scheduled write is on disk or has failed.
    void waitForWrites();
    // Why nothing is written any more: another Tavrel holds the file, or something else took the
    // name of the lock or of the file.
    enum class Stop { none, heldByAnother, lockNotRegular, nameTaken };
    Stop stop() const { return m_stop; }
    bool hasStopped() const { return m_stop != Stop::none; }

private:
    void run();
    void writeFile(const QList<ClipboardEntry>& entries);
    // Makes the folder again if it went away and takes the lock again if its file went with it.
    bool mayWrite();
    bool moveUnreadableFileAside(AtomicReplacement& file);
    void stopAtTakenName();

    const QString m_fileURL;
    const QString m_targetURL;
    HistoryLock& m_lock;
    // Used by the writer's thread alone.
    bool m_toldOfMissingFolder = false;
    std::atomic<Stop> m_stop = Stop::none;
    std::mutex m_mutex;
    std::condition_variable m_scheduled;
    std::condition_variable m_idle;
    // The snapshot waiting for the thread, and whether one is being written: both under m_mutex.
    std::optional<QList<ClipboardEntry>> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::atomic<bool> m_keepUnreadableFile = false;
    // Started by the first write: a history that is only read never starts it.
    std::thread m_thread;
};
