#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Command = SingleInstance::Command;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// Counts what an instance was asked to do.
struct Requests {
    explicit Requests(SingleInstance& instance)
        : show(&instance, &SingleInstance::showRequested)
        , preferences(&instance, &SingleInstance::preferencesRequested)
        , quit(&instance, &SingleInstance::quitRequested) {}

    int total() const { return int(show.count() + preferences.count() + quit.count()); }

    QSignalSpy show;
    QSignalSpy preferences;
    QSignalSpy quit;
};

// Sends raw bytes as a client would, then hangs up.
void sendRaw(const QString& path, const QByteArray& bytes) {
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
    explicit SavedVariable(const char* name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name)) {}
    ~SavedVariable() {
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

} // namespace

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
    void recoversFromAKilledInstance();
    void socketIsOwnerOnly();
    void refusesFoldersOthersCanReach();
    void namesTheSocketAfterTheDisplay_data();
    void namesTheSocketAfterTheDisplay();
    void placesTheSocketInAPrivateFolder();

private:
    QString socketPath() const { return m_folder->filePath(QStringLiteral("tavrel-test.socket")); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSingleInstance::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSingleInstance::firstStartListensAndLaterStartsFindIt() {
    SingleInstance first(socketPath());
    SingleInstance second(socketPath());
    QVERIFY(!second.sendToRunning(std::nullopt));

    QVERIFY(first.listen());
    QVERIFY(QFile::exists(socketPath()));
    QVERIFY(!second.listen());
    QVERIFY(second.sendToRunning(std::nullopt));

    Requests requests(first);
    QTest::qWait(50);
    QCOMPARE(requests.total(), 0);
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
    QVERIFY(first.listen());
    Requests requests(first);

    QVERIFY(SingleInstance(socketPath()).sendToRunning(command));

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
    QTest::newRow("no line end") << QByteArray("show") << 0;
    QTest::newRow("empty line") << QByteArray("\n") << 0;
    QTest::newRow("nul byte") << QByteArray("sh\0ow\n", 6) << 0;
    QTest::newRow("command line option") << QByteArray("--show\n") << 0;
    QTest::newRow("over-long line") << QByteArray("show" + QByteArray(100, ' ') + "\n") << 0;
    QTest::newRow("over-long without line end") << QByteArray(4096, 'x') << 0;
    QTest::newRow("binary") << QByteArray::fromHex("ff00fe0a") << 0;
    QTest::newRow("one line per connection") << QByteArray("show\nshow\nquit\n") << 1;
}

void TestSingleInstance::ignoresAnythingElse() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, shows);
    SingleInstance first(socketPath());
    QVERIFY(first.listen());
    Requests requests(first);

    sendRaw(socketPath(), bytes);
    // A well-formed command afterwards marks the point by which the bytes above were handled.
    QVERIFY(SingleInstance(socketPath()).sendToRunning(Command::Preferences));

    QTRY_COMPARE(requests.preferences.count(), 1);
    QTest::qWait(50);
    QCOMPARE(requests.show.count(), shows);
    QCOMPARE(requests.quit.count(), 0);
    QVERIFY(first.isListening());
}

void TestSingleInstance::dropsSilentClients() {
    SingleInstance first(socketPath());
    QVERIFY(first.listen());

    QLocalSocket silent;
    silent.connectToServer(socketPath());
    QVERIFY(silent.waitForConnected(1000));
    QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
}

void TestSingleInstance::recoversFromAKilledInstance() {
    // A child takes the socket and dies without a word, leaving its socket and lock files behind.
    const pid_t child = ::fork();
    if (child == 0) {
        auto* killed = new SingleInstance(socketPath());
        ::_exit(killed->listen() ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(socketPath()));

    SingleInstance next(socketPath());
    QVERIFY(!next.sendToRunning(std::nullopt));
    QVERIFY(next.listen());
    Requests requests(next);
    QVERIFY(SingleInstance(socketPath()).sendToRunning(Command::Show));
    QTRY_COMPARE(requests.show.count(), 1);
}

void TestSingleInstance::socketIsOwnerOnly() {
    SingleInstance first(socketPath());
    QVERIFY(first.listen());
    const mode_t mode = modeOf(socketPath());
    QVERIFY(S_ISSOCK(mode));
    QCOMPARE(mode & (S_IRWXG | S_IRWXO), mode_t(0));
}

void TestSingleInstance::refusesFoldersOthersCanReach() {
    QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadGroup | QFile::ExeGroup));
    SingleInstance first(socketPath());
    QVERIFY(!first.listen());
    QVERIFY(!QFile::exists(socketPath()));
    QVERIFY(!SingleInstance(socketPath()).sendToRunning(Command::Show));
}

void TestSingleInstance::namesTheSocketAfterTheDisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("local display") << ":0"
                                   << "tavrel-_0.socket";
    QTest::newRow("screen number") << ":0.1"
                                   << "tavrel-_0.socket";
    QTest::newRow("remote display") << "localhost:10.0"
                                    << "tavrel-localhost_10.socket";
    QTest::newRow("wayland") << "wayland-0"
                             << "tavrel-wayland-0.socket";
    QTest::newRow("wayland path") << "/run/user/1000/wayland-1"
                                  << "tavrel-_run_user_1000_wayland-1.socket";
    QTest::newRow("path traversal") << "../../x"
                                    << "tavrel-______x.socket";
    QTest::newRow("none") << ""
                          << "tavrel-nodisplay.socket";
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
    const SavedVariable runtime("XDG_RUNTIME_DIR");
    const SavedVariable temporary("TMPDIR");
    const SavedVariable display("DISPLAY");
    qputenv("DISPLAY", ":7");
    qputenv("TMPDIR", QFile::encodeName(m_folder->path()));
    const QString fallback = m_folder->filePath(QStringLiteral("tavrel-%1").arg(::getuid()));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
    QCOMPARE(SingleInstance::defaultSocketPath(), m_folder->filePath(QStringLiteral("tavrel-_7.socket")));

    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::defaultSocketPath(), fallback + QStringLiteral("/tavrel-_7.socket"));
    SingleInstance instance;
    QVERIFY(instance.listen());
    QCOMPARE(modeOf(fallback) & 0777, mode_t(S_IRWXU));

    // A runtime folder that others can read is passed over.
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    QCOMPARE(SingleInstance::defaultSocketPath(), fallback + QStringLiteral("/tavrel-_7.socket"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
