#include "model/HistoryFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int maxLinkHops = 40;

// A chain that loops or runs longer than that ends at a link, which cannot be opened.
QString chainEnd(const QString& path) {
    QString target = path;
    for (int hop = 0; hop < maxLinkHops && QFileInfo(target).isSymLink(); ++hop)
        target = QFileInfo(target).symLinkTarget();
    return target;
}

// The check before opening keeps a device from being opened at all; O_NONBLOCK keeps a FIFO that
// took the file's place after the check from blocking the open, and fstat tells what was opened.
HistoryFile::Kind readRegularFile(const QString& path, QByteArray& content) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return HistoryFile::Kind::Unreadable;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return HistoryFile::Kind::NotRegular;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return HistoryFile::Kind::Unreadable;
    }
    content = file.readAll();
    return file.error() == QFileDevice::NoError ? HistoryFile::Kind::Read : HistoryFile::Kind::Unreadable;
}

} // namespace

HistoryFile HistoryFile::read(const QString& path) {
    HistoryFile file;
    file.isLink = QFileInfo(path).isSymLink();
    file.target = file.isLink ? chainEnd(path) : path;
    struct stat info {};
    if (::lstat(QFile::encodeName(file.target).constData(), &info) != 0)
        file.kind = errno == ENOENT ? Kind::Missing : Kind::Unreadable;
    else if (S_ISLNK(info.st_mode))
        file.kind = Kind::Unreadable;
    else if (!S_ISREG(info.st_mode))
        file.kind = Kind::NotRegular;
    else
        file.kind = readRegularFile(file.target, file.content);
    return file;
}
