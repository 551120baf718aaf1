/*
 * Keeps the history list in memory and passes a snapshot of it to the writer after each change.
 * The constructor takes the lock, reads the file and trims the list, and only then decides whether
 * there will be a writer. From then on the presence of m_writer separates saving from keeping in
 * memory: save() and waitForSaves() do nothing without one. keeping() combines what was found at
 * start with what the writer has met since.
 */
#include "model/HistoryStore.h"

#include "model/AppName.h"
#include "model/HistoryCodec.h"
#include "model/HistoryFile.h"
#include "model/Preferences.h"
#include "model/UnicodeText.h"
#include "model/UserNotice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

HistoryStore::HistoryStore(const DefaultsStore& defaults, const QString& folderPath, Clock clock)
    : m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_fileURL(folderPath + QStringLiteral("/history.json"))
    , m_lock(folderPath) {
    // Taken before the file is read: another instance could otherwise save between the read and
    // the lock, and the first save from here would drop its entries.
    const HistoryLock::State lock = m_lock.acquire();
    if (lock == HistoryLock::State::HeldByAnother)
        m_keepingAtStart = Keeping::HeldByAnother;
    // Unlike the two other states tested here, this one does not keep startWriter() from being
    // called below.
    if (lock == HistoryLock::State::NoFolder)
        m_keepingAtStart = Keeping::NoFolder;
    if (lock == HistoryLock::State::NotALockFile)
        m_keepingAtStart = Keeping::LockNotRegular;
    const HistoryFile file = HistoryFile::read(m_fileURL);
    const bool decoded = load(file);
    // Two Tavrels on two displays would each replace the other's list with every save.
    if (lock == HistoryLock::State::HeldByAnother)
        UserNotice::say(
            QStringLiteral("%1 is kept by another Tavrel; this one keeps its history in memory only")
                .arg(m_fileURL));
    else if (lock == HistoryLock::State::NotALockFile)
        UserNotice::say(HistoryLock::notALockFileNotice(m_lock.filePath()));
    else
        startWriter(file, decoded);
}

QString HistoryStore::defaultFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + appName;
}

// The writer makes a missing folder again before each save: once there is one, saves go through.
HistoryStore::Keeping HistoryStore::keeping() const {
    // Each path of the constructor that starts no writer has set a reason, so this never returns
    // Saved.
    if (!m_writer)
        return m_keepingAtStart;
    // The writer's thread sets this while it handles a save, so the answer can change between two
    // calls.
    switch (m_writer->stop()) {
    case HistoryWriter::Stop::heldByAnother:
        return Keeping::HeldByAnother;
    case HistoryWriter::Stop::lockNotRegular:
        return Keeping::LockNotRegular;
    case HistoryWriter::Stop::nameTaken:
        return Keeping::NotRegularFile;
    case HistoryWriter::Stop::none:
        break;
    }
    if (m_keepingAtStart == Keeping::NoFolder && !QFileInfo(m_fileURL).absoluteDir().exists())
        return Keeping::NoFolder;
    return Keeping::Saved;
}

void HistoryStore::add(const QString& text) {
    if (UnicodeText::isBlank(text))
        return;
    // Must come before the prepend, or the new entry would be removed as well. With [b, a], adding
    // a gives [b] and then [a, b].
    removeEqualTexts(text);
    m_entries.prepend(ClipboardEntry{text, m_clock()});
    trimToCapacity();
    save();
}

void HistoryStore::deleteText(const QString& text) {
    removeEqualTexts(text);
    save();
}

void HistoryStore::trimToCapacity() {
    // Read afresh on each call, so a changed setting counts from the next call. The size test
    // matters because resize() would fill a shorter list with empty entries; with capacity 3, five
    // entries lose the last two, the oldest.
    const qsizetype capacity = Preferences::historyCapacity.valueIn(m_defaults);
    if (m_entries.size() > capacity)
        m_entries.resize(capacity);
}

void HistoryStore::clear() {
    m_entries.clear();
    save();
}

void HistoryStore::save() {
    // A copy of the list shares it and its texts: this costs the same for any size of history.
    if (m_writer)
        m_writer->write(m_entries);
}

void HistoryStore::waitForSaves() {
    if (m_writer)
        m_writer->waitForWrites();
}

bool HistoryStore::load(const HistoryFile& file) {
    std::optional<QList<ClipboardEntry>> decoded;
    if (file.kind == HistoryFile::Kind::Read)
        decoded = HistoryCodec::decode(file.content);
    if (decoded)
        m_entries = std::move(*decoded);
    else if (file.kind != HistoryFile::Kind::Missing)
        qCWarning(lcHistory) << "The history file cannot be read; starting empty" << m_fileURL;
    // The file keeps any surplus entries until the next save.
    trimToCapacity();
    // Still true after the move above: moving the list out does not empty the optional itself.
    return decoded.has_value();
}

void HistoryStore::startWriter(const HistoryFile& file, bool decoded) {
    if (file.kind == HistoryFile::Kind::NotRegular) {
        m_keepingAtStart = Keeping::NotRegularFile;
        UserNotice::say(QStringLiteral("%1 is not a regular file; the history is kept in memory only and the "
                                       "file is left alone")
                            .arg(file.isLink ? QStringLiteral("%1 (a link to %2)").arg(m_fileURL, file.target)
                                             : m_fileURL));
        return;
    }
    // A missing file is not unreadable, so a first run gets a writer with nothing to set aside.
    const bool unreadable =
        file.kind == HistoryFile::Kind::Unreadable || (file.kind == HistoryFile::Kind::Read && !decoded);
    // A link's target cannot be set aside like an unreadable history.json: it may be anything of
    // the user's. Only an empty one holds nothing to lose.
    if (file.isLink && unreadable && !(file.kind == HistoryFile::Kind::Read && file.content.isEmpty())) {
        m_keepingAtStart = Keeping::LinkToOtherFile;
        UserNotice::say(
            QStringLiteral("%1 links to %2, which holds no Tavrel history; the history is kept in "
                           "memory only and that file is left alone")
                .arg(m_fileURL, file.target));
        return;
    }
    m_writer = std::make_unique<HistoryWriter>(m_fileURL, file.target, m_lock);
    // An unreadable link gets this far only when its target was read and is empty. The flag is set
    // before any save can be scheduled, as the constructor is still running.
    if (unreadable && !file.isLink)
        m_writer->keepUnreadableFile();
}

// Canonical equality makes é as one code point equal to e with a combining accent, so add()
// replaces one spelling by the other.
void HistoryStore::removeEqualTexts(const QString& text) {
    m_entries.removeIf(
        [&text](const ClipboardEntry& entry) { return UnicodeText::canonicallyEqual(entry.text, text); });
}
