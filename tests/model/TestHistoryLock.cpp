/*
 * Pits one HistoryLock against rivals for the same folder and checks which State each of them
 * gets. A rival is either a second HistoryLock in this process or a forked child that takes
 * flock() on the lock file itself. init() gives each test an empty temporary directory, and the
 * lock file is expected at data/Tavrel/history.json.lock below it. Tests that create nothing
 * beforehand rely on acquire() to make the missing folders. Other tests delete the folder under a
 * holder, or put something else under the lock's name or the folder's.
 */
#include "model/HistoryLock.h"

#include "CiSkip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
enum class Taken { linkToNothing, linkToFile, folder, fifo, othersFile };
} // namespace

class TestHistoryLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void takesAFreeLockInAPrivateFolder();
    void holdingItAgainChangesNothing();
    void anotherProcessHoldsItUntilItDies();
    void lockThatWentWithItsFolderIsTakenAgain();
    void nameTakenBySomethingElseCountsAsHeld_data();
    void nameTakenBySomethingElseCountsAsHeld();
    void folderThatCannotBeMadeIsToldApart();

private:
    QString folder() const { return m_dir->filePath(QStringLiteral("data/Tavrel")); }
    // Has to be the very name HistoryLock uses in its folder, because the tests put obstacles
    // there and read the mode of what it creates.
    QString lockFile() const { return folder() + QStringLiteral("/history.json.lock"); }
    static unsigned mode(const QString& path);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryLock::initTestCase() {
    // The permissions must not depend on a strict umask of whoever runs the tests.
    ::umask(022);
}

void TestHistoryLock::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

unsigned TestHistoryLock::mode(const QString& path) {
    struct stat info {};
    // lstat() does not follow links, so a link would show its own mode and not its target's. A
    // missing path gives 0, which no test expects.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

void TestHistoryLock::takesAFreeLockInAPrivateFolder() {
    HistoryLock lock(folder());
    QCOMPARE(lock.acquire(), HistoryLock::State::Held);
    QCOMPARE(mode(folder()), 0700u);
    QCOMPARE(mode(lockFile()), 0600u);
    // The second object is refused although it lives in the same process, so the lock cannot be
    // one that belongs to the process as a whole, as fcntl() record locks do.
    HistoryLock other(folder());
    QCOMPARE(other.acquire(), HistoryLock::State::HeldByAnother);
}

void TestHistoryLock::holdingItAgainChangesNothing() {
    HistoryLock lock(folder());
    QCOMPARE(lock.acquire(), HistoryLock::State::Held);
    // The holder must recognise its own lock and not take it for a rival's.
    QCOMPARE(lock.acquire(), HistoryLock::State::Held);
    HistoryLock other(folder());
    QCOMPARE(other.acquire(), HistoryLock::State::HeldByAnother);
}

void TestHistoryLock::anotherProcessHoldsItUntilItDies() {
    QVERIFY(QDir().mkpath(folder()));
    // Encoded before fork(), since allocating memory in the child of a process with threads can
    // deadlock.
    const QByteArray path = QFile::encodeName(lockFile());
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        // Only calls that are safe after fork() in a process with threads.
        const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        // The byte goes out only once the lock is held. If a step fails, the child falls through
        // to _exit(), which closes its end of the pipe.
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX) == 0 && ::write(ready[1], "x", 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits for the child to have the lock. The parent has closed its own write end, so a child
    // that exits early gives end of file, 0 bytes, and not an endless wait.
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    HistoryLock lock(folder());
    // Compared only after the child is killed and reaped: a failing QCOMPARE returns at once and
    // would leave the child paused for good.
    const HistoryLock::State whileAlive = lock.acquire();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QVERIFY(holding);
    QCOMPARE(whileAlive, HistoryLock::State::HeldByAnother);
    // A holder that was killed leaves its lock file behind, but not its lock.
    QVERIFY(QFile::exists(lockFile()));
    // The object that was refused tries again, so a refusal is not final.
    QCOMPARE(lock.acquire(), HistoryLock::State::Held);
}

void TestHistoryLock::lockThatWentWithItsFolderIsTakenAgain() {
    HistoryLock first(folder());
    QCOMPARE(first.acquire(), HistoryLock::State::Held);
    // A lock on a deleted file keeps nobody out, since the next process creates and locks a new
    // file of the same name.
    QVERIFY(QDir(folder()).removeRecursively());
    {
        HistoryLock second(folder());
        QCOMPARE(second.acquire(), HistoryLock::State::Held);
        // Although first was Held before, it has to notice that the file now under the name is not
        // the one it locked.
        QCOMPARE(first.acquire(), HistoryLock::State::HeldByAnother);
    }
    // The end of the block destroyed second, which let go of the lock.
    QCOMPARE(first.acquire(), HistoryLock::State::Held);
    QVERIFY(QDir(folder()).removeRecursively());
    QCOMPARE(first.acquire(), HistoryLock::State::Held);
    QCOMPARE(mode(folder()), 0700u);
    HistoryLock third(folder());
    QCOMPARE(third.acquire(), HistoryLock::State::HeldByAnother);
}

void TestHistoryLock::nameTakenBySomethingElseCountsAsHeld_data() {
    QTest::addColumn<Taken>("taken");
    QTest::newRow("link to nothing") << Taken::linkToNothing;
    QTest::newRow("link to a file of the user's") << Taken::linkToFile;
    QTest::newRow("folder") << Taken::folder;
    QTest::newRow("FIFO") << Taken::fifo;
    QTest::newRow("another user's file") << Taken::othersFile;
}

void TestHistoryLock::nameTakenBySomethingElseCountsAsHeld() {
    QFETCH(Taken, taken);
    QVERIFY(QDir().mkpath(folder()));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    const QByteArray path = QFile::encodeName(lockFile());
    if (taken == Taken::linkToFile) {
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("notes"), 5);
    }
    if (taken == Taken::linkToNothing || taken == Taken::linkToFile)
        QVERIFY(QFile::link(elsewhere, lockFile()));
    if (taken == Taken::folder)
        QVERIFY(QDir().mkdir(lockFile()));
    if (taken == Taken::fifo)
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    if (taken == Taken::othersFile) {
        // Changing a file's owner takes root's rights, so this row is skipped for other users.
        if (::geteuid() != 0)
            CI_SKIP("only root can give a file to another user");
        const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT, 0666);
        QVERIFY(descriptor >= 0);
        QCOMPARE(::fchown(descriptor, 65534, 65534), 0);
        ::close(descriptor);
    }
    HistoryLock lock(folder());
    QCOMPARE(lock.acquire(), HistoryLock::State::NotALockFile);
    // Nobody else holding it, a second Tavrel must see the same.
    HistoryLock other(folder());
    QCOMPARE(other.acquire(), HistoryLock::State::NotALockFile);
    // Only the linkToFile row made this file. In the linkToNothing row, opening the lock through
    // the link with O_CREAT would have created it.
    QCOMPARE(QFile::exists(elsewhere), taken == Taken::linkToFile);
}

void TestHistoryLock::folderThatCannotBeMadeIsToldApart() {
    // A file where the folder above should be.
    QFile blocker(m_dir->filePath(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryLock lock(folder());
    QCOMPARE(lock.acquire(), HistoryLock::State::NoFolder);
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("data"))));
    // The same object recovers once the blocking file is gone, and makes both data and
    // data/Tavrel.
    QCOMPARE(lock.acquire(), HistoryLock::State::Held);
}

QTEST_GUILESS_MAIN(TestHistoryLock)
#include "TestHistoryLock.moc"
