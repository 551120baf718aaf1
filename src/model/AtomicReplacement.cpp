/*
 * Writes new content beside a file under a random name and swaps it in with one rename, relative
 * to a folder descriptor opened in the constructor. The order is open(), writing to the device it
 * returns, moveOldFileTo() if the old file is to be kept, then commit(). A non-empty
 * m_temporaryName marks a temporary file still to be removed: open() sets it, a successful
 * commit() clears it, and the destructor unlinks what it still names.
 */
#include "model/AtomicReplacement.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries before giving up on finding a free temporary name.
constexpr int temporaryNameTries = 100;

QString randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    // sizeof counts the closing zero byte, so one is taken off: the bound is 62 and the index runs
    // from 0 to 61.
    for (int i = 0; i < 6; ++i)
        suffix.append(QChar(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]));
    return suffix;
}

} // namespace

AtomicReplacement::AtomicReplacement(const QString& path)
    : m_name(QFileInfo(path).fileName()) {
    m_folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        fail(QStringLiteral("cannot open its folder"));
}

AtomicReplacement::~AtomicReplacement() {
    m_file.close();
    // The unlink goes through the folder's descriptor, which is therefore closed last.
    if (!m_temporaryName.isEmpty())
        ::unlinkat(m_folder, QFile::encodeName(m_temporaryName).constData(), 0);
    if (m_folder >= 0)
        ::close(m_folder);
}

bool AtomicReplacement::nameIsTaken() const {
    struct stat info {};
    // The link itself is looked at, so even a link to a regular file counts as taken; a missing
    // name does not, as fstatat() fails for it.
    return m_folder >= 0 &&
           ::fstatat(m_folder, QFile::encodeName(m_name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISREG(info.st_mode);
}

QIODevice* AtomicReplacement::open() {
    if (m_folder < 0)
        return nullptr;
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        const QString name = m_name + u'.' + randomSuffix();
        // O_EXCL makes this fail with EEXIST when the name exists, even as a dangling link, and
        // the loop draws another suffix; any other failure ends the tries.
        const int descriptor = ::openat(m_folder, QFile::encodeName(name).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0) {
            fail(QStringLiteral("cannot make a file beside it"));
            return nullptr;
        }
        // Set before the steps below can fail, so that the destructor removes the file then too.
        m_temporaryName = name;
        // The umask may have taken bits away; it never gives any.
        if (::fchmod(descriptor, 0600) != 0 ||
            !m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            // Once open, the QFile owns the descriptor and closes it; until then that has to
            // happen here.
            if (!m_file.isOpen())
                ::close(descriptor);
            fail(QStringLiteral("cannot make a private file beside it"));
            return nullptr;
        }
        return &m_file;
    }
    fail(QStringLiteral("no free name beside it"));
    return nullptr;
}

AtomicReplacement::Aside AtomicReplacement::moveOldFileTo(const QString& name) {
    const QByteArray aside = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(m_folder, aside.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return Aside::NameInUse;
    // Whoever writes the folder takes care that a free name stays free.
    if (::renameat(m_folder, QFile::encodeName(m_name).constData(), m_folder, aside.constData()) == 0 ||
        errno == ENOENT)
        return Aside::Moved;
    fail(QStringLiteral("cannot move it aside"));
    return Aside::Failed;
}

AtomicReplacement::Outcome AtomicReplacement::commit() {
    // The content is flushed to the disk before the rename, so that the name does not pass to a
    // file whose data is still unwritten.
    if (!m_file.isOpen() || m_file.error() != QFileDevice::NoError || ::fsync(m_file.handle()) != 0) {
        fail(QStringLiteral("cannot write it"));
        return Outcome::Failed;
    }
    m_file.close();
    if (nameIsTaken())
        return Outcome::NameTaken;
    if (::renameat(m_folder, QFile::encodeName(m_temporaryName).constData(), m_folder,
                   QFile::encodeName(m_name).constData()) != 0) {
        fail(QStringLiteral("cannot replace it"));
        return Outcome::Failed;
    }
    m_temporaryName.clear();
    return Outcome::Replaced;
}

void AtomicReplacement::fail(const QString& what) {
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}
