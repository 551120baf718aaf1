/*
 * Exercises DefaultsStore against real files in a temporary folder that is new for each test.
 * Values go in through the store's setters or are written straight into the INI file, and are then
 * checked through the getters or in the file's raw bytes. This covers typed reading of loosely
 * written values, changes made behind a live store's back, and writes that must land at once. The
 * last test puts a FIFO, a socket, a folder or a link where the file belongs and checks that the
 * store neither blocks nor replaces it.
 */
#include "model/DefaultsStore.h"

#include "StderrCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What makeFile can put at the settings path in place of a regular file; linkToFifo covers a path
// that is special only once the link is followed.
enum class Kind { fifo, socket, folder, linkToFifo };

// The file's type, and for a link its target's too.
QString typeOf(const QString& path) {
    struct stat link {};
    // Starts zeroed, so a link whose target is gone reports 0 for the target when stat fails.
    struct stat target {};
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0)
        return QStringLiteral("missing");
    ::stat(QFile::encodeName(path).constData(), &target);
    // Only the type bits are kept, in octal: a FIFO gives "10000 10000", and a link to one gives
    // "120000 10000".
    return QStringLiteral("%1 %2").arg(link.st_mode & S_IFMT, 0, 8).arg(target.st_mode & S_IFMT, 0, 8);
}

bool makeSocketFile(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The path has to fit with its terminating zero, so a name as long as sun_path is refused too.
    // The zeroed address supplies that terminator after the copy.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    // Binding is what creates the file, and closing the descriptor leaves it in place. If no
    // socket could be made, bind fails on the bad descriptor and the result is false.
    return bound;
}

} // namespace

class TestDefaultsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void missingKeys();
    void valuesReadBackInTheNextRun();
    void integerReading_data();
    void integerReading();
    void boolReading_data();
    void boolReading();
    void stringsAndDataStayApart();
    void seesWhatAnotherProcessWrote();
    void everyWriteReachesTheFile();
    void removingAKey();
    void defaultFileFollowsXdgConfigHome();
    void nonRegularFileReadsAsEmpty_data();
    void nonRegularFileReadsAsEmpty();

private:
    // The Tavrel subfolder does not exist at first, so a store that writes before writeFile or
    // makeFile has run starts without its folder.
    QString filePath() const { return m_dir->filePath(u"Tavrel/Tavrel.conf"_qs); }
    void makeFile(Kind kind);
    // Writes the INI file as another process, or the user, would.
    void writeFile(const QByteArray& content);
    QByteArray readFile() const;

    // Owns the folder all paths here lie in; replacing or destroying it deletes the folder with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest runs this before each test function and each data row, so no settings carry over from one
// row to the next.
void TestDefaultsStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDefaultsStore::writeFile(const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(filePath()).absolutePath()));
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray TestDefaultsStore::readFile() const {
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestDefaultsStore::missingKeys() {
    const DefaultsStore store(filePath());
    QCOMPARE(store.filePath(), filePath());
    QCOMPARE(store.integerForKey(u"historyCapacity"_qs), 0);
    QVERIFY(!store.hasObject(u"autoPasteEnabled"_qs));
    QVERIFY(!store.boolForKey(u"autoPasteEnabled"_qs));
    QVERIFY(!store.stringForKey(u"appLanguage"_qs));
    QVERIFY(!store.dataForKey(u"keyboardShortcut"_qs));
    // Reading alone must not create the file, even after every getter has been asked for a missing
    // key.
    QVERIFY(!QFile::exists(filePath()));
}

void TestDefaultsStore::valuesReadBackInTheNextRun() {
    {
        DefaultsStore store(filePath());
        store.setInteger(25, u"historyCapacity"_qs);
        store.setBool(false, u"autoPasteEnabled"_qs);
        store.setString(u"german"_qs, u"appLanguage"_qs);
        // The explicit length of 9 covers seven characters of JSON, a zero byte and 0xff. It shows
        // that data survives even when it is neither text nor free of zeros.
        store.setData(QByteArray("{\"k\":1}\0\xff", 9), u"keyboardShortcut"_qs);
    }
    // A file in this form is what a later run finds: every plain value comes back as a string.
    const QByteArray written = readFile();
    // The blank line in front changes the file's length but none of its entries, so the new store
    // meets a file that differs from the one just written.
    writeFile("\n" + written);
    const DefaultsStore store(filePath());
    QCOMPARE(store.integerForKey(u"historyCapacity"_qs), 25);
    QVERIFY(store.hasObject(u"autoPasteEnabled"_qs));
    QVERIFY(!store.boolForKey(u"autoPasteEnabled"_qs));
    QCOMPARE(store.stringForKey(u"appLanguage"_qs), u"german"_qs);
    QCOMPARE(store.dataForKey(u"keyboardShortcut"_qs), QByteArray("{\"k\":1}\0\xff", 9));
}

// A number is cut toward zero and held within the qint64 range, so "7.9" gives 7 and "1e30" the
// largest qint64. Text that is no number, a boolean, data or a list gives 0, the same answer as a
// missing key.
void TestDefaultsStore::integerReading_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<qint64>("integer");
    QTest::newRow("integer") << QByteArray("25") << qint64(25);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-5);
    QTest::newRow("fraction keeps its integer part") << QByteArray("7.9") << qint64(7);
    QTest::newRow("huge saturates") << QByteArray("1e30") << std::numeric_limits<qint64>::max();
    QTest::newRow("word") << QByteArray("many") << qint64(0);
    QTest::newRow("empty") << QByteArray("") << qint64(0);
    QTest::newRow("boolean") << QByteArray("true") << qint64(0);
    QTest::newRow("data") << QByteArray("@ByteArray(25)") << qint64(0);
    // An unquoted comma makes the INI value a list, which must not be read as its first item.
    QTest::newRow("list") << QByteArray("1, 2") << qint64(0);
}

void TestDefaultsStore::integerReading() {
    QFETCH(QByteArray, stored);
    QFETCH(qint64, integer);
    writeFile("[General]\nhistoryCapacity=" + stored + "\n");
    QCOMPARE(DefaultsStore(filePath()).integerForKey(u"historyCapacity"_qs), integer);
}

// Words count in either case, and a number is true when it is not zero, so "-2" gives true. A
// value that is neither, such as "maybe" or a byte array spelling true, gives false.
void TestDefaultsStore::boolReading_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("value");
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("YES") << QByteArray("YES") << true;
    QTest::newRow("no") << QByteArray("no") << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("-2") << QByteArray("-2") << true;
    QTest::newRow("word") << QByteArray("maybe") << false;
    QTest::newRow("data") << QByteArray("@ByteArray(true)") << false;
}

void TestDefaultsStore::boolReading() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, value);
    writeFile("[General]\nautoPasteEnabled=" + stored + "\n");
    const DefaultsStore store(filePath());
    // Even a value that reads as false because it makes no sense still counts as present, so
    // callers can tell it from a key never set.
    QVERIFY(store.hasObject(u"autoPasteEnabled"_qs));
    QCOMPARE(store.boolForKey(u"autoPasteEnabled"_qs), value);
}

void TestDefaultsStore::stringsAndDataStayApart() {
    DefaultsStore store(filePath());
    // This string spells the very form in which a byte array is stored. It has to come back as the
    // same string and must not turn into the data "V".
    store.setString(u"@ByteArray(V)"_qs, u"appLanguage"_qs);
    store.setData("V", u"keyboardShortcut"_qs);
    QCOMPARE(store.stringForKey(u"appLanguage"_qs), u"@ByteArray(V)"_qs);
    QVERIFY(!store.dataForKey(u"appLanguage"_qs));
    QCOMPARE(store.dataForKey(u"keyboardShortcut"_qs), QByteArray("V"));
    QVERIFY(!store.stringForKey(u"keyboardShortcut"_qs));
    // Written by someone else: a plain value is a string, never data.
    writeFile("[General]\nkeyboardShortcut=\"{\\\"keyCode\\\":9}\"\nappLanguage=@ByteArray(french)\n");
    // The same store now answers from the replaced file, where the kinds are swapped: the shortcut
    // is text and the language is data.
    QCOMPARE(store.stringForKey(u"keyboardShortcut"_qs), u"{\"keyCode\":9}"_qs);
    QVERIFY(!store.dataForKey(u"keyboardShortcut"_qs));
    QVERIFY(!store.stringForKey(u"appLanguage"_qs));
}

void TestDefaultsStore::seesWhatAnotherProcessWrote() {
    DefaultsStore store(filePath());
    store.setInteger(10, u"historyCapacity"_qs);
    // Reading once before the outside change gives the store a value it could hold on to; the next
    // read must still give 100, not 10.
    QCOMPARE(store.integerForKey(u"historyCapacity"_qs), 10);
    writeFile("[General]\nhistoryCapacity=100\nappLanguage=japanese\n");
    QCOMPARE(store.integerForKey(u"historyCapacity"_qs), 100);
    QCOMPARE(store.stringForKey(u"appLanguage"_qs), u"japanese"_qs);
}

void TestDefaultsStore::everyWriteReachesTheFile() {
    DefaultsStore store(filePath());
    store.setString(u"french"_qs, u"appLanguage"_qs);
    // The store is still alive here, so the value must have been written by the setter itself and
    // not by the destructor.
    QVERIFY(readFile().contains("appLanguage=french"));
    store.setInteger(25, u"historyCapacity"_qs);
    QVERIFY(readFile().contains("historyCapacity=25"));
}

void TestDefaultsStore::removingAKey() {
    DefaultsStore store(filePath());
    store.setBool(false, u"autoPasteEnabled"_qs);
    store.removeObject(u"autoPasteEnabled"_qs);
    QVERIFY(!store.hasObject(u"autoPasteEnabled"_qs));
    QVERIFY(!readFile().contains("autoPasteEnabled"));
}

void TestDefaultsStore::defaultFileFollowsXdgConfigHome() {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    const QString path = DefaultsStore::defaultFilePath();
    // The variable is put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave the changed value to later tests.
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(path, filePath());
}

void TestDefaultsStore::makeFile(Kind kind) {
    // Neither mkfifo, bind nor symlink creates missing parent folders, so the folder comes first.
    QVERIFY(QDir().mkpath(QFileInfo(filePath()).absolutePath()));
    const QByteArray path = QFile::encodeName(filePath());
    const QByteArray fifo = QFile::encodeName(m_dir->filePath(u"elsewhere.fifo"_qs));
    switch (kind) {
    case Kind::fifo:
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        break;
    case Kind::socket:
        QVERIFY(makeSocketFile(filePath()));
        break;
    case Kind::folder:
        QVERIFY(QDir().mkpath(filePath()));
        break;
    case Kind::linkToFifo:
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), path.constData()), 0);
        break;
    }
}

void TestDefaultsStore::nonRegularFileReadsAsEmpty_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("FIFO") << Kind::fifo;
    QTest::newRow("socket") << Kind::socket;
    QTest::newRow("folder") << Kind::folder;
    QTest::newRow("link to a FIFO") << Kind::linkToFifo;
}

// The special file must look like an empty store: reads give defaults, writes and removals hold in
// memory, and the file keeps its type. Results are gathered on the worker thread and checked on
// the main one, since a QTest check that fails inside the lambda would only leave the lambda.
void TestDefaultsStore::nonRegularFileReadsAsEmpty() {
    QFETCH(Kind, kind);
    makeFile(kind);
    const QString before = typeOf(filePath());
    StderrCapture stderrCapture;
    // Each starting value is the opposite of what is expected, or an impossible number, so a step
    // that never ran cannot pass for a success.
    struct Seen {
        qint64 capacity = -1;
        bool hasAutoPaste = true;
        bool hasShortcut = true;
        qint64 capacityAfterSetting = -1;
        bool hasLanguageAfterRemoving = true;
        bool nextRunHasCapacity = true;
    } seen;
    std::atomic<bool> finished = false;
    // Opening a FIFO waits for a writer: the store works on a thread of its own, and if it does
    // not come back the FIFO is opened for writing to free it, and the test fails.
    std::thread user([&] {
        DefaultsStore store(filePath());
        seen.capacity = store.integerForKey(u"historyCapacity"_qs);
        seen.hasAutoPaste = store.hasObject(u"autoPasteEnabled"_qs);
        seen.hasShortcut = store.dataForKey(u"keyboardShortcut"_qs).has_value();
        store.setInteger(25, u"historyCapacity"_qs);
        store.setString(u"german"_qs, u"appLanguage"_qs);
        store.removeObject(u"appLanguage"_qs);
        seen.capacityAfterSetting = store.integerForKey(u"historyCapacity"_qs);
        seen.hasLanguageAfterRemoving = store.hasObject(u"appLanguage"_qs);
        // A second store on the same path stands for the next run; it must not find the 25 that
        // the first one holds.
        seen.nextRunHasCapacity = DefaultsStore(filePath()).hasObject(u"historyCapacity"_qs);
        finished = true;
    });
    const bool returned = QTest::qWaitFor([&] { return finished.load(); }, 5000);
    // Held open for reading and writing, the FIFO lets every later open through at once.
    const int writer = returned ? -1 : ::open(QFile::encodeName(filePath()).constData(), O_RDWR | O_NONBLOCK);
    // Joining comes before any check, because a check that returned with the thread still joinable
    // would end the program. It also makes the plain fields of seen readable here without a race.
    user.join();
    // The descriptor stays open until the thread has ended, so that further opens of the FIFO do
    // not wait again. It is -1 when the store returned in time or the open failed.
    if (writer >= 0)
        ::close(writer);
    QVERIFY2(returned, "reading the store blocked");
    QCOMPARE(seen.capacity, 0);
    QVERIFY(!seen.hasAutoPaste);
    QVERIFY(!seen.hasShortcut);
    // What is set holds for this run only.
    QCOMPARE(seen.capacityAfterSetting, 25);
    QVERIFY(!seen.hasLanguageAfterRemoving);
    QVERIFY(!seen.nextRunHasCapacity);
    // A save that put a regular file in place of the special one, or of the link, would change
    // this text.
    QCOMPARE(typeOf(filePath()), before);
    const QStringList lines = stderrCapture.lines();
    const QString line = u"Tavrel: "_qs + filePath() + u" is not a regular file"_qs;
    // Two stores were made on this path, and two warnings are expected in all, however many reads
    // and writes went through them.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(line) && lines.at(1).startsWith(line), qPrintable(lines.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestDefaultsStore)
#include "TestDefaultsStore.moc"
