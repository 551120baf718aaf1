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
    // Never through a link, and never waiting for a FIFO someone put in its place.
    const int descriptor = ::open(QFile::encodeName(m_filePath).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0)
        return State::Unavailable;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? State::HeldByAnother : State::Unavailable;
    }
    m_descriptor = descriptor;
    return State::Held;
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
