#include "model/HistoryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makePrivateFolder(const QString& folderPath) {
    const QFileInfo folder(folderPath);
    if (folder.isDir())
        return true;
    return QDir().mkpath(folder.absolutePath()) &&
           QDir().mkdir(folderPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool isOwnRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

HistoryLock::HistoryLock(const QString& folderPath)
    : m_folderPath(folderPath)
    , m_filePath(folderPath + QStringLiteral("/history.json.lock")) {
}

HistoryLock::~HistoryLock() {
    release();
}

HistoryLock::State HistoryLock::acquire() {
    if (holds())
        return State::Held;
    release();
    if (!makePrivateFolder(m_folderPath))
        return State::NoFolder;
    const QByteArray path = QFile::encodeName(m_filePath);
    // Looked at before the open, so that a device is never opened; the open itself never follows a
    // link nor waits for a FIFO that took the name in between, and fstat tells what it opened.
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && !isOwnRegularFile(info))
        return State::NotALockFile;
    const int descriptor =
        ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0)
        return ::lstat(path.constData(), &info) == 0 ? State::NotALockFile : State::Unavailable;
    if (::fstat(descriptor, &info) != 0 || !isOwnRegularFile(info)) {
        ::close(descriptor);
        return State::NotALockFile;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? State::HeldByAnother : State::Unavailable;
    }
    m_descriptor = descriptor;
    return State::Held;
}

QString HistoryLock::notALockFileNotice(const QString& lockFilePath) {
    return QStringLiteral(
               "%1 is not a regular file of yours, so another Tavrel may be using the history; this "
               "one keeps its history in memory only")
        .arg(lockFilePath);
}

bool HistoryLock::holds() const {
    // A lock on a file that no folder lists any more keeps nobody else out.
    struct stat info {};
    return m_descriptor >= 0 && ::fstat(m_descriptor, &info) == 0 && info.st_nlink > 0;
}

void HistoryLock::release() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}
