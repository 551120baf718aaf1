#pragma once

#include "model/ClipboardEntry.h"
#include "model/HistoryLock.h"
#include "model/HistoryWriter.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DefaultsStore;
struct HistoryFile;

// The clipboard history, newest first, mirrored in history.json. Every change is saved at once
// by a thread of its own, so the caller never waits for the disk; destroying the store waits for
// the last save. Failed saves are silent; when the history cannot be saved at all, or a file is
// set aside, the user is told once on stderr.
//
// Only one Tavrel saves a history (see HistoryLock); another one shows it and keeps its own
// changes in memory. history.json may be a link: the save then replaces the file at its end,
// and the link stays. Nothing is ever saved over what might be the user's: a file that is not
// regular (a FIFO, a socket, a device) or a link to a file that holds no history and is not
// empty. Then the history is kept in memory only.
class HistoryStore {
public:
    using Clock = std::function<double()>;

    // Whether the history reaches the disk, and why not.
    enum class Keeping {
        Saved,
        // Another Tavrel saves this file.
        HeldByAnother,
        // history.json is a FIFO, a socket, a device or a folder.
        NotRegularFile,
        // history.json links to a file that holds no history.
        LinkToOtherFile,
        // The data folder is missing and cannot be made.
        NoFolder,
        // Something other than a regular file of this user's has the lock file's name.
        LockNotRegular,
    };

    // Creates the folder (0700), takes the lock, loads history.json from it and trims the list.
    explicit HistoryStore(const DefaultsStore& defaults, const QString& folderPath = defaultFolderPath(),
                          Clock clock = &ClipboardEntry::currentTime);

    // $XDG_DATA_HOME/Tavrel (~/.local/share/Tavrel when unset).
    static QString defaultFolderPath();

    const QString& fileURL() const { return m_fileURL; }
    // Anything but Saved means the history is kept in memory only.
    Keeping keeping() const;
    const QList<ClipboardEntry>& entries() const { return m_entries; }

    // Records a text at the front, removing every equal entry; blank texts are ignored.
    void add(const QString& text);
    // Removes every entry with an equal text, then saves (also when nothing was removed).
    void deleteText(const QString& text);
    // Cuts the list in memory to the current capacity; does not save.
    void trimToCapacity();
    // Empties the list and saves.
    void clear();
    // Schedules writing the whole list atomically (0600) and returns at once; a newer save
    // replaces one that has not started. A failure leaves the previous file whole.
    void save();
    // Returns when every scheduled save is on disk or has failed.
    void waitForSaves();

private:
    // Takes the entries of the file found at start, if it decodes; whether it did.
    bool load(const HistoryFile& file);
    // The writer for the file found at start, or nothing and a notice when it may not be replaced.
    void startWriter(const HistoryFile& file, bool decoded);
    // Removes every entry whose text is canonically equal to this one.
    void removeEqualTexts(const QString& text);

    const DefaultsStore& m_defaults;
    Clock m_clock;
    QString m_fileURL;
    QList<ClipboardEntry> m_entries;
    HistoryLock m_lock;
    // Why no writer was started, or NoFolder when the folder was missing at start.
    Keeping m_keepingAtStart = Keeping::Saved;
    // Declared after the lock, which it uses until it is gone.
    std::unique_ptr<HistoryWriter> m_writer;
};
