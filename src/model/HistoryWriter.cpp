#include "model/HistoryWriter.h"

#include "model/HistoryCodec.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <utility>

Q_LOGGING_CATEGORY(lcHistory, "tavrel.history", QtCriticalMsg)

HistoryWriter::HistoryWriter(QString fileURL)
    : m_fileURL(std::move(fileURL)) {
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
    QSaveFile file(m_fileURL);
    // QSaveFile takes the old file's permissions or the umask's; the history is nobody else's.
    // Unbuffered, every failed write is seen here: a write that fails inside commit()'s own
    // flush would still replace history.json with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        qCWarning(lcHistory) << "Could not write" << m_fileURL << file.errorString();
        return;
    }
    if (!HistoryCodec::encode(entries, file)) {
        qCWarning(lcHistory) << "The history could not be written" << m_fileURL << file.errorString();
        file.cancelWriting();
        return;
    }
    if (m_keepUnreadableFile && !moveUnreadableFileAside()) {
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        qCWarning(lcHistory) << "Could not write" << m_fileURL << file.errorString();
}

bool HistoryWriter::moveUnreadableFileAside() {
    // The user may still want what was in there; the write would overwrite it for good.
    const QByteArray from = QFile::encodeName(m_fileURL);
    const QByteArray to = QFile::encodeName(m_fileURL + QStringLiteral(".unreadable"));
    if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
        qCWarning(lcHistory) << "Could not move the unreadable history aside" << m_fileURL;
        return false;
    }
    m_keepUnreadableFile = false;
    return true;
}
