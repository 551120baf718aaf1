#pragma once

#include "model/ClipboardEntry.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class DefaultsStore;

// The clipboard history, newest first, mirrored in history.json. Every change is saved at once;
// nothing here reports an error.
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
    // Writes the whole list atomically (0600); a failure leaves the previous file whole.
    void save();

private:
    void setEntries(QList<ClipboardEntry> entries);
    // Removes every entry with an equal text; returns the text's canonical decomposition when
    // a comparison needed it.
    std::optional<QString> removeEqualTexts(const QString& text);
    const QString& canonicalText(qsizetype index);
    bool moveUnreadableFileAside();

    const DefaultsStore& m_defaults;
    Clock m_clock;
    QString m_fileURL;
    QList<ClipboardEntry> m_entries;
    // The canonical decomposition of each entry's text, made when first compared; shares the text
    // when it is already decomposed.
    QList<std::optional<QString>> m_canonicalTexts;
    // The file on disk did not decode: it is moved aside before the first save replaces it.
    bool m_keepUnreadableFile = false;
};
