/*
 * Runs SingleInstance against real sockets, lock files and folders, to check who gets to listen,
 * what a later start can hand over and which paths are accepted. In most tests both ends live in
 * this one process and thread, so the waiting helpers must turn the event loop for either side to
 * progress. Child processes and a thread come in where an owner has to die or a client has to
 * block. The usual order is to call listen(), attach the signal spies, send, then wait for the
 * signals, since a spy records nothing emitted before it exists.
 */
#include "app/SingleInstance.h"

#include "CiSkip.h"
#include "StderrCapture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Command = SingleInstance::Command;
using Claim = SingleInstance::Claim;

// The test process's limit of open files while many clients connect.
constexpr int descriptorLimit = 256;

// The ways in which a folder can fail to be private. Each case breaks one condition and keeps the
// others, so a refusal can be put down to that condition.
enum class Folder { groupCanRead, othersCanWrite, anotherUsers, linkToAPrivateOne };

namespace {

// Uses lstat, so a symbolic link is reported as itself and not as its target. A failed lookup
// gives 0, which also has no group or other bits: callers must check the file type or the owner
// bits too, or a missing file would pass as a private one.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// Counts what an instance was asked to do.
struct Requests {
    // Must be built before anything is sent. Declared after its instance in each test, it is
    // destroyed first, so the spies never outlast what they watch.
    explicit Requests(SingleInstance& instance)
        : show(&instance, &SingleInstance::showRequested)
        , preferences(&instance, &SingleInstance::preferencesRequested)
        , quit(&instance, &SingleInstance::quitRequested) {}

    // Comparing this with 1 shows both that the expected signal came and that no other signal came
    // with it.
    int total() const { return int(show.count() + preferences.count() + quit.count()); }

    QSignalSpy show;
    QSignalSpy preferences;
    QSignalSpy quit;
};

// Hands the command over as a later start does, running the loop until the outcome is known.
bool handOver(SingleInstance& sender, std::optional<SingleInstance::Command> command) {
    std::optional<bool> outcome;
    sender.sendToRunning(command, [&outcome](bool delivered) { outcome = delivered; });
    return QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10'000) && *outcome;
}

// Lets a test pass a temporary sender, which lives until the full expression ends and so through
// the whole wait. Inside, the named parameter is an lvalue, so the call picks the overload above
// and does not recurse.
bool handOver(SingleInstance&& sender, std::optional<SingleInstance::Command> command) {
    return handOver(sender, command);
}

// Sends raw bytes as a client would, then hangs up.
void sendRaw(const QString& path, const QByteArray& bytes) {
    // The connection succeeds before the server has accepted it, because the system queues it; no
    // loop needs to turn here. A failing QVERIFY returns from this helper only, though the test is
    // still marked as failed.
    QLocalSocket socket;
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(1000));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(1000));
    socket.disconnectFromServer();
}

// Puts an environment variable back as it was, set or not.
class SavedVariable {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; a string
    // literal does.
    explicit SavedVariable(const char* name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name)) {}
    ~SavedVariable() {
        // An unset variable must be removed again: writing back the saved empty value would leave
        // it set but empty, which code reading it may treat differently.
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_value;
};

// The encoded path must be shorter than sun_path. The structure starts zeroed, so the bytes after
// the copied name end the string.
sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::copy(name.begin(), name.end(), address.sun_path);
    return address;
}

// Connects, waiting for room in the server's queue, and writes the bytes, with no event loop.
void sendBlocking(const QString& path, const QByteArray& bytes) {
    // Must not run on the thread whose loop accepts the connections: connect() blocks while the
    // server's queue is full, and that loop could then never empty it.
    const sockaddr_un address = addressOf(path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        ::write(descriptor, bytes.constData(), size_t(bytes.size()));
    ::close(descriptor);
}

// Lowers the process's soft limit of open files while it lives.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // A soft limit above the hard one would be rejected. With 256 asked for and a hard limit
        // of 4096 the result is 256; with a hard limit of 100 it is 100. The hard limit is left
        // alone, so the destructor can raise the soft one again without privileges.
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// A child process that connects this many times, says nothing and keeps every connection open
// until it is killed; it writes one byte to the pipe once it has tried them all.
pid_t startSilentClients(const QString& path, int count, int reportTo) {
    // Worked out before the fork, so that the child needs nothing but system calls.
    const sockaddr_un address = addressOf(path);
    const pid_t child = ::fork();
    // The parent returns here with the child's id, or with -1 if the fork failed. The child never
    // returns, as it would otherwise carry on with the test as a second copy.
    if (child != 0)
        return child;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The child inherits the lowered soft limit of the parent, which is smaller than the number of
    // connections it may be asked to hold. Its own limit is separate, so raising it leaves the
    // parent's as it is.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int index = 0; index < count; ++index) {
        // The descriptor is deliberately not closed, as an open connection is the whole point. A
        // refused connection still counts as tried.
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        (void)::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    const char done = 1;
    [[maybe_unused]] const ssize_t written = ::write(reportTo, &done, 1);
    for (;;)
        ::pause();
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init() before each data row. A
// slot ending in _data supplies the rows for the slot of the same name without that ending. The
// temporary folder is the only state held between the slots.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstStartListensAndLaterStartsFindIt();
    void deliversEachCommand_data();
    void deliversEachCommand();
    void ignoresAnythingElse_data();
    void ignoresAnythingElse();
    void dropsSilentClients();
    void statusIsAnsweredByTheRunningInstance_data();
    void statusIsAnsweredByTheRunningInstance();
    void aStatusAnswerIsCutAndAWordlessOneFails_data();
    void aStatusAnswerIsCutAndAWordlessOneFails();
    void manySilentClientsLeaveTheServerListening_data();
    void manySilentClientsLeaveTheServerListening();
    void recoversFromAKilledInstance();
    void aReleasedSocketGoesToTheNextStartOfTheSameProcess();
    void socketIsOwnerOnly();
    void refusesFoldersOthersCanReach_data();
    void refusesFoldersOthersCanReach();
    void overlongPathStillKeepsASecondInstanceAway();
    void handOverLeavesTheLoopRunning();
    void namesTheSocketAfterTheDisplay_data();
    void namesTheSocketAfterTheDisplay();
    void placesTheSocketInAPrivateFolder();
    void passesOverUnusableRuntimeFolders_data();
    void passesOverUnusableRuntimeFolders();

private:
    // Stays the same within one test, so separate instances compete for one socket, and changes
    // with the next init().
    QString socketPath() const { return m_folder->filePath(QStringLiteral("tavrel-test.socket")); }

    // Replacing the pointer deletes the former folder with its contents, including sockets and
    // lock files left behind by a test.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSingleInstance::init() {
    // Qt creates the folder with access for its owner only, which listen() requires. A new one for
    // each row keeps leftovers of one test from deciding the claim in the next.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSingleInstance::firstStartListensAndLaterStartsFindIt() {
    SingleInstance first(socketPath());
    SingleInstance second(socketPath());
    // Nobody listens yet, so even a hand-over without a command has to fail. With nullopt, the
    // outcome tells only whether a running instance was reached.
    QVERIFY(!handOver(second, std::nullopt));

    QCOMPARE(first.listen(), Claim::Listening);
    QVERIFY(QFile::exists(socketPath()));
    QCOMPARE(second.listen(), Claim::HeldElsewhere);
    Requests requests(first);
    // An instance whose own claim was turned down can still act as a sender.
    QVERIFY(handOver(second, std::nullopt));

    // Connections are served in the order they came: once the next command has arrived, the
    // empty one has been handled.
    QVERIFY(handOver(second, Command::Preferences));
    QTRY_COMPARE(requests.preferences.count(), 1);
    QCOMPARE(requests.total(), 1);
}

void TestSingleInstance::deliversEachCommand_data() {
    QTest::addColumn<Command>("command");
    QTest::newRow("show") << Command::Show;
    QTest::newRow("preferences") << Command::Preferences;
    QTest::newRow("quit") << Command::Quit;
}

void TestSingleInstance::deliversEachCommand() {
    QFETCH(Command, command);
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    Requests requests(first);

    QVERIFY(handOver(SingleInstance(socketPath()), command));

    // Waits for the first signal of any kind, so a command mapped to the wrong signal fails at
    // once in the comparisons below and not by timing out.
    QTRY_COMPARE(requests.total(), 1);
    QCOMPARE(requests.show.count(), command == Command::Show ? 1 : 0);
    QCOMPARE(requests.preferences.count(), command == Command::Preferences ? 1 : 0);
    QCOMPARE(requests.quit.count(), command == Command::Quit ? 1 : 0);
}

void TestSingleInstance::ignoresAnythingElse_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shows");
    QTest::newRow("unknown word") << QByteArray("open\n") << 0;
    QTest::newRow("other case") << QByteArray("SHOW\n") << 0;
    QTest::newRow("trailing space") << QByteArray("show \n") << 0;
    QTest::newRow("carriage return") << QByteArray("show\r\n") << 0;
    // The line end completes a command; hanging up after the word does not.
    QTest::newRow("no line end") << QByteArray("show") << 0;
    QTest::newRow("empty line") << QByteArray("\n") << 0;
    // The length is given because a byte array built from a plain C string would stop at the zero
    // byte and hold just "sh". The six bytes are s, h, zero, o, w and the line end.
    QTest::newRow("nul byte") << QByteArray("sh\0ow\n", 6) << 0;
    QTest::newRow("command line option") << QByteArray("--show\n") << 0;
    QTest::newRow("over-long line") << QByteArray("show" + QByteArray(100, ' ') + "\n") << 0;
    QTest::newRow("over-long without line end") << QByteArray(4096, 'x') << 0;
    // The last byte, 0a, is a line feed, so this is a complete line with unreadable content and
    // not an unfinished one.
    QTest::newRow("binary") << QByteArray::fromHex("ff00fe0a") << 0;
    // The first line is served, giving one show; the second show and the quit after it are dropped
    // with the rest of the connection.
    QTest::newRow("one line per connection") << QByteArray("show\nshow\nquit\n") << 1;
}

void TestSingleInstance::ignoresAnythingElse() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, shows);
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    Requests requests(first);

    sendRaw(socketPath(), bytes);
    // A well-formed command afterwards marks the point by which the bytes above were handled:
    // connections are served in the order they came.
    QVERIFY(handOver(SingleInstance(socketPath()), Command::Preferences));

    QTRY_COMPARE(requests.preferences.count(), 1);
    // Needs no waiting: the later Preferences command has arrived, so a signal caused by the
    // earlier bytes would already be counted.
    QCOMPARE(requests.show.count(), shows);
    QCOMPARE(requests.quit.count(), 0);
    QVERIFY(first.isListening());
}

void TestSingleInstance::dropsSilentClients() {
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);

    QLocalSocket silent;
    silent.connectToServer(socketPath());
    QVERIFY(silent.waitForConnected(1000));
    // The wait turns the loop for both ends, as server and client share this thread. The server
    // has to hang up within the macro's default of five seconds.
    QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
}

void TestSingleInstance::statusIsAnsweredByTheRunningInstance_data() {
    QTest::addColumn<QString>("answer");
    // The line break inside the answer shows that, unlike a command, an answer does not end at the
    // first line. The Japanese row does the same with characters of several bytes each.
    QTest::newRow("ascii") << QStringLiteral("Clipboard: X11\nHistory: saved");
    QTest::newRow("japanese") << QStringLiteral("クリップボード: X11\n履歴: 保存されます");
}

void TestSingleInstance::statusIsAnsweredByTheRunningInstance() {
    QFETCH(QString, answer);
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    Requests requests(first);
    first.setStatusAnswer([answer] { return answer; });

    SingleInstance asker(socketPath());
    QVERIFY(handOver(asker, Command::Status));
    QCOMPARE(QString::fromUtf8(asker.answer()), answer);
    // The same connection serves no other command.
    QCOMPARE(requests.total(), 0);
}

// A listener of another kind: it answers with these bytes, or keeps the connection open.
void TestSingleInstance::aStatusAnswerIsCutAndAWordlessOneFails_data() {
    QTest::addColumn<std::optional<QByteArray>>("sent");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<qsizetype>("kept");
    // An optional holding an empty array means "close without a word"; the empty optional in the
    // last row means "never answer". Both must fail, but by different routes: one by the
    // connection closing, the other by the sender giving up.
    QTest::newRow("nothing, then closes") << std::optional(QByteArray()) << false << qsizetype(0);
    // Four times the permitted length is sent and exactly maxAnswerLength bytes are kept. Cutting
    // the answer still counts as delivery.
    QTest::newRow("far too much") << std::optional(QByteArray(4 * SingleInstance::maxAnswerLength, 'x'))
                                  << true << SingleInstance::maxAnswerLength;
    QTest::newRow("never closes") << std::optional<QByteArray>() << false << qsizetype(0);
}

void TestSingleInstance::aStatusAnswerIsCutAndAWordlessOneFails() {
    QFETCH(std::optional<QByteArray>, sent);
    QFETCH(bool, delivered);
    QFETCH(qsizetype, kept);
    QLocalServer server;
    QVERIFY(server.listen(socketPath()));
    connect(&server, &QLocalServer::newConnection, this, [&server, sent] {
        // The socket is a child of the server, so in the row that never answers it stays open
        // until the server is destroyed at the end of the test.
        QLocalSocket* socket = server.nextPendingConnection();
        if (!sent)
            return;
        socket->write(*sent);
        // Closes only after the pending bytes are written, so the long answer is not lost by
        // hanging up straight after write().
        socket->disconnectFromServer();
    });
    SingleInstance asker(socketPath());
    QCOMPARE(handOver(asker, Command::Status), delivered);
    QCOMPARE(asker.answer().size(), kept);
}

void TestSingleInstance::recoversFromAKilledInstance() {
    // A child takes the socket and dies without a word, leaving its socket and lock files behind.
    const pid_t child = ::fork();
    if (child == 0) {
        // Neither deleted nor destroyed: _exit() skips destructors and exit handlers, so no
        // cleanup gets a chance to run. The exit status carries the child's claim to the parent, 0
        // for Listening.
        auto* killed = new SingleInstance(socketPath());
        ::_exit(killed->listen() == Claim::Listening ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    // Reaping the child makes sure that its process is entirely gone, not merely finished, before
    // the next instance looks at what it left.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(socketPath()));

    SingleInstance next(socketPath());
    // The socket file still exists but nobody accepts on it, so its presence alone must not pass
    // for a running instance.
    QVERIFY(!handOver(next, std::nullopt));
    QCOMPARE(next.listen(), Claim::Listening);
    Requests requests(next);
    QVERIFY(handOver(SingleInstance(socketPath()), Command::Show));
    QTRY_COMPARE(requests.show.count(), 1);
}

// Tavrel starting again in its own place: the new start has the same process id as the old one.
void TestSingleInstance::aReleasedSocketGoesToTheNextStartOfTheSameProcess() {
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    // The first instance stays alive to the end of the test, so it is release() and not the
    // destructor that has to give up the claim. A check by process id could not tell the two
    // owners apart.
    first.release();
    SingleInstance next(socketPath());
    QCOMPARE(next.listen(), Claim::Listening);
    Requests requests(next);
    QVERIFY(handOver(SingleInstance(socketPath()), Command::Show));
    QTRY_COMPARE(requests.show.count(), 1);
}

void TestSingleInstance::socketIsOwnerOnly() {
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    const mode_t mode = modeOf(socketPath());
    // Checked first because a missing file gives mode 0, which would satisfy the permission test
    // below. For a socket with permissions 0600, masking with 077 leaves 0.
    QVERIFY(S_ISSOCK(mode));
    QCOMPARE(mode & (S_IRWXG | S_IRWXO), mode_t(0));
}

void TestSingleInstance::manySilentClientsLeaveTheServerListening_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("a few more than are kept") << int(SingleInstance::maxClients) + 8;
    // With a limit of 256 this makes 1024 connections, which the server could not hold open all at
    // once.
    QTest::newRow("four times the descriptors") << 4 * descriptorLimit;
}

void TestSingleInstance::manySilentClientsLeaveTheServerListening() {
    QFETCH(int, count);
    // Fewer descriptors than clients: a server that kept them all would run out, and a failed
    // accept would stop it listening for good.
    const FileLimit limit(descriptorLimit);
    SingleInstance first(socketPath());
    QCOMPARE(first.listen(), Claim::Listening);
    Requests requests(first);
    int report[2];
    // Created before the fork so that the child inherits the writing end. Non-blocking, so that
    // the read after the loop returns at once if the loop ended by the timer and no byte was
    // written.
    QCOMPARE(::pipe2(report, O_NONBLOCK), 0);
    const pid_t clients = startSilentClients(socketPath(), count, report[1]);
    QVERIFY(clients > 0);
    // The loop runs at full speed meanwhile, as Tavrel's does, so that clients come in faster
    // than the silent ones time out.
    QEventLoop loop;
    QSocketNotifier reported(report[0], QSocketNotifier::Read);
    // The loop ends when the child reports or after thirty seconds, whichever comes first.
    // QTest::qWaitFor would sleep between its checks and accept more slowly.
    connect(&reported, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    char done = 0;
    const bool triedAll = ::read(report[0], &done, 1) == 1;
    ::close(report[0]);
    ::close(report[1]);

    // From a thread, as from another process: this one's loop must keep turning to accept.
    std::thread client([path = socketPath()] { sendBlocking(path, "quit\n"); });
    // The silent clients are still connected at this point, so the command gets through only if
    // the server has made room for newcomers.
    const bool delivered = QTest::qWaitFor([&] { return requests.quit.count() == 1; }, 10000);
    // All cleanup comes before the checks below, since a failing QVERIFY returns at once. An
    // unjoined thread would then end the whole process when destroyed, and the child would be left
    // waiting forever.
    client.join();
    ::kill(clients, SIGKILL);
    ::waitpid(clients, nullptr, 0);
    QVERIFY(triedAll);
    QVERIFY(first.isListening());
    QVERIFY(delivered);
}

void TestSingleInstance::refusesFoldersOthersCanReach_data() {
    QTest::addColumn<Folder>("folder");
    QTest::newRow("group can read") << Folder::groupCanRead;
    QTest::newRow("others can write") << Folder::othersCanWrite;
    QTest::newRow("another user's") << Folder::anotherUsers;
    QTest::newRow("a link to a private one") << Folder::linkToAPrivateOne;
}

void TestSingleInstance::refusesFoldersOthersCanReach() {
    QFETCH(Folder, folder);
    const QString path = m_folder->filePath(QStringLiteral("fallback"));
    const QByteArray name = QFile::encodeName(path);
    switch (folder) {
    case Folder::groupCanRead:
        QCOMPARE(::mkdir(name.constData(), 0750), 0);
        // mkdir() applies the umask, so chmod() sets the exact bits. Under a umask of 077 the
        // folder would start as 0700 and the row would test a private folder.
        QCOMPARE(::chmod(name.constData(), 0750), 0);
        break;
    case Folder::othersCanWrite:
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
        QCOMPARE(::chmod(name.constData(), 0703), 0);
        break;
    case Folder::anotherUsers:
        if (::getuid() != 0)
            CI_SKIP("only root can make a folder of another user's");
        // The mode is the private one, so the owner is the only thing wrong. Root's id is 0, hence
        // 65534 is a different user.
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        break;
    case Folder::linkToAPrivateOne:
        QCOMPARE(::mkdir(QFile::encodeName(m_folder->filePath(QStringLiteral("private"))).constData(), 0700),
                 0);
        // The target is relative to the link's own folder. It is a private folder of this user, so
        // the refusal can only be due to the link.
        QCOMPARE(::symlink("private", name.constData()), 0);
        break;
    }
    const QString socket = path + QStringLiteral("/tavrel-test.socket");
    SingleInstance first(socket);
    QCOMPARE(first.listen(), Claim::FolderNotPrivate);
    QVERIFY(!first.isListening());
    // A refused claim must leave no regular file in the folder, hidden ones included. For the
    // link, this lists the folder it points to.
    QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(!handOver(SingleInstance(socket), Command::Show));
}

void TestSingleInstance::overlongPathStillKeepsASecondInstanceAway() {
    // The name alone, at 120 characters, exceeds the 108 bytes Linux has for a socket address, yet
    // is within the usual 255 for a file name, so a lock file can still be created.
    const QString path = m_folder->filePath(QString(120, QLatin1Char('s')));
    QVERIFY(!SingleInstance::fitsSocketAddress(path));
    SingleInstance first(path);
    QCOMPARE(first.listen(), Claim::NotListening);
    QVERIFY(first.errorString().contains(QStringLiteral("too long")));
    // The lock needs no socket address: it alone keeps the second start away.
    SingleInstance second(path);
    QCOMPARE(second.listen(), Claim::HeldElsewhere);
    QVERIFY(!handOver(second, Command::Show));
}

void TestSingleInstance::handOverLeavesTheLoopRunning() {
    // The lock is held, the socket never comes: the later start keeps trying until it gives up.
    const QString path = m_folder->filePath(QString(120, QLatin1Char('s')));
    SingleInstance first(path);
    QCOMPARE(first.listen(), Claim::NotListening);
    SingleInstance second(path);
    std::optional<bool> outcome;
    int turnsMeanwhile = 0;
    second.sendToRunning(Command::Show, [&](bool delivered) { outcome = delivered; });
    // The callback must not run inside sendToRunning(), even for a hand-over that is bound to
    // fail.
    QVERIFY(!outcome);
    // Fires on the first turn of the loop and adds 1 only if the outcome is still open. Retries
    // that blocked the thread would settle the outcome first and leave the count at 0.
    QTimer::singleShot(0, [&] { turnsMeanwhile += outcome ? 0 : 1; });
    QVERIFY(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10'000));
    QCOMPARE(*outcome, false);
    QCOMPARE(turnsMeanwhile, 1);
}

void TestSingleInstance::namesTheSocketAfterTheDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("local display") << ":0"
                                   << "tavrel-_0.socket";
    // The screen number is cut off, so ":0" and ":0.1" share one socket: they are screens of the
    // same display, with one running instance between them.
    QTest::newRow("screen number") << ":0.1"
                                   << "tavrel-_0.socket";
    QTest::newRow("remote display") << "localhost:10.0"
                                    << "tavrel-localhost_10.socket";
    QTest::newRow("wayland") << "wayland-0"
                             << "tavrel-wayland-0.socket";
    QTest::newRow("wayland path") << "/run/user/1000/wayland-1"
                                  << "tavrel-_run_user_1000_wayland-1.socket";
    // Each of the six characters in "../../" becomes an underscore, so the display name cannot
    // lead out of the folder. With no colon before them, the dots are replaced and not taken for
    // the start of a screen number.
    QTest::newRow("path traversal") << "../../x"
                                    << "tavrel-______x.socket";
    QTest::newRow("none") << ""
                          << "tavrel-nodisplay.socket";
    // Of the 200 characters 40 are kept, which bounds the length the display name can add to the
    // socket path.
    QTest::newRow("over-long") << QString(200, QLatin1Char('d'))
                               << "tavrel-" + QString(40, QLatin1Char('d')) + ".socket";
}

void TestSingleInstance::namesTheSocketAfterTheDisplay() {
    QFETCH(QString, display);
    QFETCH(QString, fileName);
    QCOMPARE(SingleInstance::socketPathFor(QStringLiteral("/run/user/1000"), display),
             QStringLiteral("/run/user/1000/") + fileName);
}

void TestSingleInstance::placesTheSocketInAPrivateFolder() {
    // These come before the first change, so their destructors restore the environment even when a
    // comparison fails and returns early.
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    const SavedVariable temporary("TMPDIR");
    const SavedVariable display("DISPLAY");
    qputenv("DISPLAY", ":7");
    // The fallback folder is made under the temporary folder, so this keeps the test out of the
    // system's shared one.
    qputenv("TMPDIR", QFile::encodeName(m_folder->path()));
    const QString fallback = m_folder->filePath(QStringLiteral("tavrel-%1").arg(::getuid()));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
    QCOMPARE(SingleInstance::defaultSocketPath(), m_folder->filePath(QStringLiteral("tavrel-_7.socket")));

    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::defaultSocketPath(), fallback + QStringLiteral("/tavrel-_7.socket"));
    // Built without a path while XDG_RUNTIME_DIR is unset, so it takes the fallback. The mode
    // check below also proves that the folder was created, as a missing one would give 0 and not
    // 0700.
    SingleInstance instance;
    QCOMPARE(instance.listen(), Claim::Listening);
    QCOMPARE(modeOf(fallback) & 0777, mode_t(S_IRWXU));
}

void TestSingleInstance::passesOverUnusableRuntimeFolders_data() {
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("problem");
    QTest::newRow("others can read") << QStringLiteral("open") << 0705
                                     << QStringLiteral("is not a private folder of this user");
    // The folder name and "/tavrel-_7.socket" make 117 characters even before the temporary
    // folder's own path, over the 108 bytes of a Linux socket address. Mode 0700 leaves the length
    // as the only problem.
    QTest::newRow("too long a path for a socket")
        << QString(100, QLatin1Char('r')) << 0700 << QStringLiteral("is too long a path for a socket");
}

void TestSingleInstance::passesOverUnusableRuntimeFolders() {
    QFETCH(QString, subfolder);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    const SavedVariable temporary("TMPDIR");
    const SavedVariable display("DISPLAY");
    qputenv("DISPLAY", ":7");
    qputenv("TMPDIR", QFile::encodeName(m_folder->path()));
    const QString runtimeFolder = m_folder->filePath(subfolder);
    QCOMPARE(::mkdir(QFile::encodeName(runtimeFolder).constData(), mode_t(mode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(runtimeFolder).constData(), mode_t(mode)), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
    const QString fallback = m_folder->filePath(QStringLiteral("tavrel-%1/tavrel-_7.socket").arg(::getuid()));

    // Has to exist before the path is worked out, as the message is written during that call.
    // Comparing the whole list demands this one line and nothing else.
    StderrCapture stderrCapture;
    QCOMPARE(SingleInstance::defaultSocketPath(), fallback);
    QCOMPARE(stderrCapture.lines(),
             QStringList{QStringLiteral("Tavrel: XDG_RUNTIME_DIR %1 %2; the socket goes to %3")
                             .arg(runtimeFolder, problem, fallback)});
}

// Supplies an application object, and with it the event loop the sockets need, without connecting
// to a display, so the tests can set DISPLAY to a made-up value.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
