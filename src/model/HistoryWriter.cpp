#include "model/HistoryWriter.h"

#include "model/HistoryCodec.h"
#include "model/UserNotice.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcHistory, "tavrel.history", QtCriticalMsg)

HistoryWriter::HistoryWriter(QString fileURL, QString targetURL, HistoryLock& lock)
    : m_fileURL(std::move(fileURL))
    , m_targetURL(std::move(targetURL))
    , m_lock(lock) {
}

HistoryWriter::~HistoryWriter() {
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_scheduled.notify_one();
    m_thread.join();
}

void HistoryWriter::keepUnreadableFile() {
    m_keepUnreadableFile = true;
}

void HistoryWriter::write(QList<ClipboardEntry> entries) {
    // Declared before the lock, so released after it: a snapshot that never started may hold
    // the last reference to a large text.
    std::optional<QList<ClipboardEntry>> replaced;
    const std::lock_guard lock(m_mutex);
    replaced = std::exchange(m_pending, std::move(entries));
    if (!m_thread.joinable())
        m_thread = std::thread(&HistoryWriter::run, this);
    m_scheduled.notify_one();
}

void HistoryWriter::waitForWrites() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_writing; });
}

void HistoryWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_scheduled.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return;
        std::optional<QList<ClipboardEntry>> entries = std::exchange(m_pending, std::nullopt);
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
    if (m_stopped || !mayWrite())
        return;
    QSaveFile file(m_targetURL);
    // QSaveFile takes the old file's permissions or the umask's; the history is nobody else's.
    // Unbuffered, every failed write is seen here: a write that fails inside commit()'s own
    // flush would still replace history.json with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        qCWarning(lcHistory) << "Could not write" << m_targetURL << file.errorString();
        return;
    }
    if (!HistoryCodec::encode(entries, file)) {
        qCWarning(lcHistory) << "The history could not be written" << m_targetURL << file.errorString();
        file.cancelWriting();
        return;
    }
    if (m_keepUnreadableFile && !moveUnreadableFileAside()) {
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        qCWarning(lcHistory) << "Could not write" << m_targetURL << file.errorString();
}

bool HistoryWriter::mayWrite() {
    const HistoryLock::State lock = m_lock.acquire();
    if (lock == HistoryLock::State::NoFolder) {
        if (!std::exchange(m_toldOfMissingFolder, true))
            UserNotice::say(QStringLiteral("the folder of %1 is missing and cannot be made; the history "
                                           "is kept in memory until it can be saved")
                                .arg(m_fileURL));
        return false;
    }
    if (lock == HistoryLock::State::HeldByAnother) {
        m_stopped = true;
        UserNotice::say(QStringLiteral("%1 is kept by another Tavrel since its folder was made again; this "
                                       "one keeps its history in memory only")
                            .arg(m_fileURL));
        return false;
    }
    // Whatever keeps the lock file from being made most likely stops the write as well.
    if (lock == HistoryLock::State::Unavailable)
        qCWarning(lcHistory) << "No lock file could be made beside" << m_fileURL;
    return true;
}

bool HistoryWriter::moveUnreadableFileAside() {
    // The user may still want what was in there, and in any copy set aside before.
    const QByteArray from = QFile::encodeName(m_targetURL);
    for (int copy = 1;; ++copy) {
        const QString aside = m_targetURL + QStringLiteral(".unreadable") +
                              (copy == 1 ? QString() : QStringLiteral("-%1").arg(copy));
        const QByteArray to = QFile::encodeName(aside);
        // Only the holder of the lock moves files in the folder, so a free name stays free.
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0)
            continue;
        if (std::rename(from.constData(), to.constData()) == 0) {
            UserNotice::say(QStringLiteral("%1 could not be read; it was kept as %2 and a new history begins")
                                .arg(m_targetURL, aside));
        } else if (errno != ENOENT) {
            qCWarning(lcHistory) << "Could not move the unreadable history aside" << m_targetURL;
            return false;
        }
        m_keepUnreadableFile = false;
        return true;
    }
}
