#pragma once

#include "model/ClipboardEntry.h"
#include "model/HistoryWriter.h"

#include <QList>
#include <QString>

#include <functional>

class DefaultsStore;

// The clipboard history, newest first, mirrored in history.json. Every change is saved at once
// by a thread of its own, so the caller never waits for the disk; destroying the store waits for
// the last save. Nothing here reports an error.
class HistoryStore {
public:
    using Clock = std::function<double()>;

    // Creates the folder (0700), loads history.json from it and trims the list.
    explicit HistoryStore(const DefaultsStore& defaults, const QString& folderPath = defaultFolderPath(),
                          Clock clock = &ClipboardEntry::currentTime);

    // $XDG_DATA_HOME/Tavrel (~/.local/share/Tavrel when unset).
    static QString defaultFolderPath();

    const QString& fileURL() const { return m_fileURL; }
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
    // Removes every entry whose text is canonically equal to this one.
    void removeEqualTexts(const QString& text);

    const DefaultsStore& m_defaults;
    Clock m_clock;
    QString m_fileURL;
    QList<ClipboardEntry> m_entries;
    HistoryWriter m_writer;
};
