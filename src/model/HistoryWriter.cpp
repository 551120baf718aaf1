/*
 * Hands snapshots from the caller to one background thread through a single slot, m_pending.
 * write() fills the slot, run() empties it and writeFile() does the disk work with m_mutex
 * released. m_stop only ever leaves none: after that, snapshots are still accepted but dropped
 * without touching the disk.
 */
#include "model/HistoryWriter.h"

#include "model/AtomicReplacement.h"
#include "model/HistoryCodec.h"
#include "model/UserNotice.h"

#include <QFileInfo>

#include <utility>

Q_LOGGING_CATEGORY(lcHistory, "tavrel.history", QtCriticalMsg)

HistoryWriter::HistoryWriter(QString fileURL, QString targetURL, HistoryLock& lock)
    : m_fileURL(std::move(fileURL))
    , m_targetURL(std::move(targetURL))
    , m_lock(lock) {
}

HistoryWriter::~HistoryWriter() {
    // Without a write there is no thread, and join() would throw.
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex: otherwise the thread could test the flag, miss the change and fall
        // asleep after the notification, and join() would never return.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_scheduled.notify_one();
    m_thread.join();
}

void HistoryWriter::keepUnreadableFile() {
    // Atomic, because the caller sets it and the writer's thread clears it.
    m_keepUnreadableFile = true;
}

void HistoryWriter::write(QList<ClipboardEntry> entries) {
    // Declared before the lock, so released after it: a snapshot that never started may hold
    // the last reference to a large text.
    std::optional<QList<ClipboardEntry>> replaced;
    const std::lock_guard lock(m_mutex);
    // If A is being written and B waits, writing C moves B into replaced; A finishes and C
    // follows.
    replaced = std::exchange(m_pending, std::move(entries));
    // The slot is already full here, so a new thread finds work as soon as this function releases
    // the mutex.
    if (!m_thread.joinable())
        m_thread = std::thread(&HistoryWriter::run, this);
    m_scheduled.notify_one();
}

void HistoryWriter::waitForWrites() {
    std::unique_lock lock(m_mutex);
    // Both are needed: during a write the slot is already empty, but the data is not yet on disk.
    m_idle.wait(lock, [this] { return !m_pending && !m_writing; });
}

void HistoryWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_scheduled.wait(lock, [this] { return m_pending || m_stopping; });
        // Tested instead of m_stopping, so a snapshot still waiting at destruction is written
        // before the thread ends.
        if (!m_pending)
            return;
        std::optional<QList<ClipboardEntry>> entries = std::exchange(m_pending, std::nullopt);
        // Set in the same locked stretch that empties the slot, so waitForWrites() cannot see an
        // idle moment between the two.
        m_writing = true;
        lock.unlock();
        writeFile(*entries);
        // Released before taking the lock again, which the caller's next write() needs.
        entries.reset();
        lock.lock();
        m_writing = false;
        m_idle.notify_all();
    }
}

void HistoryWriter::writeFile(const QList<ClipboardEntry>& entries) {
    // The stop test comes first, so the notice for a final stop is given once and not with each
    // later save.
    if (hasStopped() || !mayWrite())
        return;
    AtomicReplacement file(m_targetURL);
    if (file.nameIsTaken()) {
        stopAtTakenName();
        return;
    }
    QIODevice* content = file.open();
    if (!content || !HistoryCodec::encode(entries, *content)) {
        qCWarning(lcHistory) << "Could not write" << m_targetURL << file.errorString();
        return;
    }
    // Done only once the new content is fully encoded: a failure before this point leaves the
    // unreadable file under its own name.
    if (m_keepUnreadableFile && !moveUnreadableFileAside(file))
        return;
    const AtomicReplacement::Outcome outcome = file.commit();
    // The name was free before encoding, but it can be taken while the content is being written.
    if (outcome == AtomicReplacement::Outcome::NameTaken)
        stopAtTakenName();
    else if (outcome == AtomicReplacement::Outcome::Failed)
        qCWarning(lcHistory) << "Could not write" << m_targetURL << file.errorString();
}

void HistoryWriter::stopAtTakenName() {
    // Someone put a link (or a folder, a FIFO) where the history was: writing through it could
    // replace a file of the user's, and replacing it could undo what the user meant.
    m_stop = Stop::nameTaken;
    UserNotice::say(QStringLiteral("%1 is no longer a regular file; the history is kept in memory only and "
                                   "what is there now is left alone")
                        .arg(m_targetURL));
}

bool HistoryWriter::mayWrite() {
    const HistoryLock::State lock = m_lock.acquire();
    if (lock == HistoryLock::State::NoFolder) {
        // A missing folder does not set m_stop, so each later save tries again, while the user is
        // told only the first time.
        if (!std::exchange(m_toldOfMissingFolder, true))
            UserNotice::say(QStringLiteral("the folder of %1 is missing and cannot be made; the history "
                                           "is kept in memory until it can be saved")
                                .arg(m_fileURL));
        return false;
    }
    if (lock == HistoryLock::State::HeldByAnother || lock == HistoryLock::State::NotALockFile) {
        m_stop = lock == HistoryLock::State::HeldByAnother ? Stop::heldByAnother : Stop::lockNotRegular;
        UserNotice::say(lock == HistoryLock::State::HeldByAnother
                            ? QStringLiteral("%1 is kept by another Tavrel since its folder was made again; "
                                             "this one keeps its history in memory only")
                                  .arg(m_fileURL)
                            : HistoryLock::notALockFileNotice(m_lock.filePath()));
        return false;
    }
    // Whatever keeps the lock file from being made most likely stops the write as well.
    if (lock == HistoryLock::State::Unavailable)
        qCWarning(lcHistory) << "No lock file could be made beside" << m_fileURL;
    return true;
}

bool HistoryWriter::moveUnreadableFileAside(AtomicReplacement& file) {
    // The user may still want what was in there, and in any copy set aside before.
    for (int copy = 1;; ++copy) {
        const QString aside = m_targetURL + QStringLiteral(".unreadable") +
                              (copy == 1 ? QString() : QStringLiteral("-%1").arg(copy));
        // Takes the bare file name; the full path in aside serves the notice.
        const AtomicReplacement::Aside moved = file.moveOldFileTo(QFileInfo(aside).fileName());
        if (moved == AtomicReplacement::Aside::NameInUse)
            continue;
        if (moved == AtomicReplacement::Aside::Failed) {
            qCWarning(lcHistory) << "Could not move the unreadable history aside" << m_targetURL
                                 << file.errorString();
            // The flag stays set, so the next save tries the move again before replacing anything.
            return false;
        }
        UserNotice::say(QStringLiteral("%1 could not be read; it was kept as %2 and a new history begins")
                            .arg(m_targetURL, aside));
        // Left set, it would make the next save move the new, good history aside too.
        m_keepUnreadableFile = false;
        return true;
    }
}
