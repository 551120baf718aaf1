/*
 * Checks how a HistoryStore keeps clipboard texts in memory and in history.json, above all when
 * the file cannot or must not be written. init() gives each test a new temporary directory,
 * settings and clock, and openStore() opens a store on them. Saves run on a writer's thread, so a
 * test calls waitForSaves() or destroys the store before it looks at the file. Many tests put an
 * obstacle in the way, such as a FIFO, a link or a lock held elsewhere. They then check that the
 * list in memory goes on, that the obstacle is left as it was, and what Notices caught of stderr.
 */
#include "model/DefaultsStore.h"
#include "model/HistoryCodec.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What is put under the name of history.json or of the lock file. A test handles just the values
// that its own rows use.
enum class Special { fifo, socket, folder, linkToFifo, linkToDevice, linkToFile, linkToHistory };
// What stands in the way of saving when a store opens, or comes in its way later.
enum class Obstacle {
    none,
    otherHolder,
    fifo,
    linkToAFileOfTheUsers,
    fileForFolder,
    fileForFolderRemoved,
    lostToAnother,
    lockFolder,
    linkAfterStart
};

// What is told to the user on stderr while it lives: each line that starts with "Tavrel: ".
class Notices {
public:
    // Whatever stdio still buffers goes to the real stderr first. dup2() then redirects the
    // descriptor for the whole process, so messages from the writer's thread are caught too.
    Notices() {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }

    // Flushes before switching back, so that text buffered meanwhile ends up in the file and not
    // on the real stderr.
    ~Notices() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

    // A copy would restore and close the same saved descriptor a second time.
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    QStringList lines() const {
        // Opened anew by name, because m_file shares its file position with the redirected stderr:
        // reading through it would move the place where the next message is written.
        QFile file(m_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList told;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Leaves out other output on stderr, such as warnings from Qt.
            if (line.startsWith("Tavrel: "))
                told.append(QString::fromLocal8Bit(line));
        }
        return told;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

bool makeLink(const QString& text, const QString& at) {
    // symlink() stores the text as given, neither resolved nor checked, so relative links and
    // links to nothing can be made.
    return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
}

// Gives what the link itself says, without following it further, or an empty string if the path is
// not a link.
QString linkText(const QString& path) {
    char text[4096];
    // readlink() writes no terminating zero, so the length it returns has to be passed on.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(text, length));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened and an empty one look alike here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned fileType(const QString& path) {
    struct stat info {};
    // lstat() reports a link as a link, which shows whether the name itself was replaced. Nothing
    // there gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void missingFileGivesEmptyHistoryAndNoFile();
    void createsPrivateFolderAndFile();
    void tightensPermissionsOfAnOlderFile();
    void addRecordsAtTheFrontAndSaves();
    void blankTextsAreNeverRecorded_data();
    void blankTextsAreNeverRecorded();
    void surroundingWhitespaceMakesADifferentText();
    void addingAgainLeavesOneEntryAtTheFront();
    void canonicallyEqualTextsAreOneText();
    void addTrimsToCapacity();
    void loweringCapacityTrimsMemoryOnly();
    void loaderTrimsButWritesNothing();
    void deleteTextRemovesEveryEqualEntry();
    void deletingAbsentTextStillSaves();
    void clearWritesEmptyArray();
    void undecodableFileIsMovedAsideOnFirstSave_data();
    void undecodableFileIsMovedAsideOnFirstSave();
    void extraMembersLoadAndDisappearOnWrite();
    void loneSurrogateNeverSpoilsTheFile();
    void failedWriteKeepsOldFileAndNewList_data();
    void failedWriteKeepsOldFileAndNewList();
    void rapidChangesEndWithTheLastState();
    void destroyingTheStoreFinishesTheLastSave();
    void missingFolderKeepsHistoryInMemory();
    void defaultFolderFollowsXdgDataHome();
    void everyUnreadableFileKeepsItsCopy();
    void linkToAHistoryKeepsWorking_data();
    void linkToAHistoryKeepsWorking();
    void linkToAFileOfTheUsersIsNeverReplaced_data();
    void linkToAFileOfTheUsersIsNeverReplaced();
    void specialFileIsNeitherOpenedNorReplaced_data();
    void specialFileIsNeitherOpenedNorReplaced();
    void deletedFolderIsMadeAgainAtTheNextSave_data();
    void deletedFolderIsMadeAgainAtTheNextSave();
    void folderThatCannotBeMadeAgainIsToldOnce();
    void fileHeldByAnotherTavrelIsOnlyRead_data();
    void fileHeldByAnotherTavrelIsOnlyRead();
    void writerThatLostTheFileToAnotherStops();
    void lockFileNameTakenKeepsHistoryInMemory_data();
    void lockFileNameTakenKeepsHistoryInMemory();
    void nameTakenAfterStartIsNeverWrittenThrough_data();
    void nameTakenAfterStartIsNeverWrittenThrough();
    void keepingSaysWhyTheHistoryIsNotSaved_data();
    void keepingSaysWhyTheHistoryIsNotSaved();

private:
    QString folder() const { return m_dir->filePath(u"data/Tavrel"_qs); }
    QString historyFile() const { return folder() + u"/history.json"_qs; }
    QString lockFile() const { return folder() + u"/history.json.lock"_qs; }
    QString dotfile() const { return m_dir->filePath(u"dotfiles/tavrel.json"_qs); }
    // Every name in the folder, FIFOs, sockets and links included.
    QStringList folderEntries() const;
    std::unique_ptr<HistoryStore> openStore();
    void writeHistory(const QByteArray& content);
    // A file of the user's outside Tavrel's folder, dotfiles/tavrel.json, readable by others.
    void writeDotfile(const QByteArray& content);
    QByteArray readHistory() const;
    void setCapacity(int capacity) { m_defaults->setInteger(capacity, Preferences::historyCapacity.key); }
    static QStringList texts(const HistoryStore& store);
    static unsigned mode(const QString& path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    double m_now = 0;
};

void TestHistoryStore::initTestCase() {
    // The permissions must not depend on a strict umask of whoever runs the tests.
    ::umask(022);
}

void TestHistoryStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(u"Tavrel.conf"_qs));
    // The clock starts here and moves on by 1 before each reading, so the first text added in a
    // test gets 1001 and the next 1002.
    m_now = 1000;
}

std::unique_ptr<HistoryStore> TestHistoryStore::openStore() {
    // The stores of one test share the settings and the clock, so a store must be gone before
    // init() replaces m_defaults.
    return std::make_unique<HistoryStore>(*m_defaults, folder(), [this] { return m_now += 1; });
}

void TestHistoryStore::writeHistory(const QByteArray& content) {
    QVERIFY(QDir().mkpath(folder()));
    QFile file(historyFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void TestHistoryStore::writeDotfile(const QByteArray& content) {
    QVERIFY(QDir().mkpath(m_dir->filePath(u"dotfiles"_qs)));
    QFile file(dotfile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // This is mode 0644. A save through a link tightens it to 0600, so the mode also tells whether
    // a store has touched the file.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
}

QByteArray TestHistoryStore::readHistory() const {
    QFile file(historyFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestHistoryStore::folderEntries() const {
    // QDir::System is what makes entryList() include FIFOs, sockets and links to nothing. Sorting
    // by name gives the expected lists a fixed order.
    return QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDir::Name);
}

QStringList TestHistoryStore::texts(const HistoryStore& store) {
    QStringList result;
    for (const ClipboardEntry& entry : store.entries())
        result.append(entry.text);
    return result;
}

unsigned TestHistoryStore::mode(const QString& path) {
    struct stat info {};
    // stat() follows links, unlike the lstat() in fileType(), so for a link this is the mode of
    // its target.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

void TestHistoryStore::missingFileGivesEmptyHistoryAndNoFile() {
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    QCOMPARE(store->fileURL(), historyFile());
    QVERIFY(QFileInfo(folder()).isDir());
    // Opening a store makes the folder, but history.json appears only with the first save.
    QVERIFY(!QFile::exists(historyFile()));
}

void TestHistoryStore::createsPrivateFolderAndFile() {
    const auto store = openStore();
    store->add(u"secret"_qs);
    store->waitForSaves();
    // With the umask of 022, a folder or file made with ordinary modes would get 0755 or 0644, so
    // these values show that the store asks for private ones.
    QCOMPARE(mode(folder()), 0700u);
    QCOMPARE(mode(historyFile()), 0600u);
}

void TestHistoryStore::tightensPermissionsOfAnOlderFile() {
    writeHistory("[]");
    QVERIFY(QFile::setPermissions(historyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                     QFile::ReadGroup));
    // The temporary store is destroyed at the end of this statement, and that finishes its save,
    // so no waitForSaves() is needed.
    openStore()->add(u"secret"_qs);
    QCOMPARE(mode(historyFile()), 0600u);
}

void TestHistoryStore::addRecordsAtTheFrontAndSaves() {
    const auto store = openStore();
    store->add(u"first"_qs);
    store->add(u"second"_qs);
    const QList<ClipboardEntry> expected{{u"second"_qs, 1002}, {u"first"_qs, 1001}};
    QCOMPARE(store->entries(), expected);
    store->waitForSaves();
    // Compares bytes and so pins down the format: text before createdAt, no spaces, and .0 on
    // whole numbers.
    QCOMPARE(readHistory(),
             QByteArray(R"([{"text":"second","createdAt":1002.0},{"text":"first","createdAt":1001.0}])"));
    // The first store still holds the lock, but a second one can read the file all the same.
    QCOMPARE(openStore()->entries(), expected);
}

void TestHistoryStore::blankTextsAreNeverRecorded_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces tabs newlines") << u"  \t\r\n "_qs;
    // White space outside ASCII: next line, line and paragraph separator, no-break space and
    // ideographic space.
    QTest::newRow("Unicode separators") << u"\u0085\u2028\u2029\u00a0\u3000"_qs;
}

void TestHistoryStore::blankTextsAreNeverRecorded() {
    QFETCH(QString, text);
    writeHistory(R"([{"text":"kept","createdAt":1}])");
    const auto store = openStore();
    store->add(text);
    store->waitForSaves();
    QCOMPARE(texts(*store), QStringList{u"kept"_qs});
    // A save would have written 1.0 for the time, so the plain 1 proves that the file was not
    // written again.
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"kept","createdAt":1}])"));
    // The clock has not moved, so the blank text was turned down before it got a time.
    QCOMPARE(m_now, 1000);
}

void TestHistoryStore::surroundingWhitespaceMakesADifferentText() {
    const auto store = openStore();
    store->add(u"a"_qs);
    store->add(u"  a"_qs);
    store->add(u"a\n"_qs);
    // Texts are compared and kept as they are. White space decides only whether a text is blank.
    QCOMPARE(texts(*store), (QStringList{u"a\n"_qs, u"  a"_qs, u"a"_qs}));
}

void TestHistoryStore::addingAgainLeavesOneEntryAtTheFront() {
    // A hand-edited file may hold a text several times; adding it again leaves one.
    writeHistory(R"([{"text":"x","createdAt":5},{"text":"a","createdAt":4},{"text":"x","createdAt":3},)"
                 R"({"text":"b","createdAt":2},{"text":"x","createdAt":1}])");
    const auto store = openStore();
    QCOMPARE(store->entries().size(), 5);
    store->add(u"x"_qs);
    // The three old copies of x make way for one with the new time, while a and b keep their times
    // and their order.
    const QList<ClipboardEntry> expected{{u"x"_qs, 1001}, {u"a"_qs, 4}, {u"b"_qs, 2}};
    QCOMPARE(store->entries(), expected);
}

void TestHistoryStore::canonicallyEqualTextsAreOneText() {
    const auto store = openStore();
    store->add(u"caf\u00e9"_qs);
    store->add(u"tea"_qs);
    // The same word with the accent as a separate character. It takes the place of the first
    // spelling, and the list keeps the one added last.
    store->add(u"cafe\u0301"_qs);
    QCOMPARE(texts(*store), (QStringList{u"cafe\u0301"_qs, u"tea"_qs}));
    // Deleting matches in the same way: the composed spelling removes the decomposed entry.
    store->deleteText(u"caf\u00e9"_qs);
    QCOMPARE(texts(*store), QStringList{u"tea"_qs});
}

void TestHistoryStore::addTrimsToCapacity() {
    setCapacity(10);
    const auto store = openStore();
    for (int i = 0; i < 10; ++i)
        store->add(QString::number(i));
    // The old 3 goes before the new one is counted, so the list stays at 10 and the oldest entry,
    // 0, is not pushed out.
    store->add(u"3"_qs);
    QCOMPARE(store->entries().size(), 10);
    QCOMPARE(store->entries().last().text, u"0"_qs);
    // A text that is really new makes 11, so 0 falls off the end and 1 becomes the last.
    store->add(u"new"_qs);
    QCOMPARE(store->entries().size(), 10);
    QCOMPARE(store->entries().first().text, u"new"_qs);
    QCOMPARE(store->entries().last().text, u"1"_qs);
    store->waitForSaves();
    QCOMPARE(HistoryCodec::decode(readHistory())->size(), 10);
}

void TestHistoryStore::loweringCapacityTrimsMemoryOnly() {
    setCapacity(100);
    const auto store = openStore();
    for (int i = 0; i < 30; ++i)
        store->add(QString::number(i));
    store->waitForSaves();
    const QByteArray before = readHistory();
    setCapacity(10);
    // Cuts the list from 30 to 10 without starting a save, so the file keeps all 30.
    store->trimToCapacity();
    QCOMPARE(store->entries().size(), 10);
    QCOMPARE(store->entries().first().text, u"29"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), before);
    setCapacity(100);
    // A higher limit does not fetch the dropped entries back from the file while the store is
    // open.
    store->trimToCapacity();
    QCOMPARE(store->entries().size(), 10);
    // Nothing was written in between, so a restart brings the dropped entries back.
    QCOMPARE(openStore()->entries().size(), 30);
}

void TestHistoryStore::loaderTrimsButWritesNothing() {
    QList<ClipboardEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries.append({QString::number(i), double(i)});
    const QByteArray content = HistoryCodec::encode(entries);
    writeHistory(content);
    setCapacity(25);
    const auto store = openStore();
    // The times rise towards the end of the list, so keeping the first 25 shows that position
    // decides what is dropped, not createdAt.
    QCOMPARE(store->entries(), entries.first(25));
    store->waitForSaves();
    QCOMPARE(readHistory(), content);
}

void TestHistoryStore::deleteTextRemovesEveryEqualEntry() {
    writeHistory(R"([{"text":"x","createdAt":3},{"text":"a","createdAt":2},{"text":"x","createdAt":1}])");
    const auto store = openStore();
    store->deleteText(u"x"_qs);
    QCOMPARE(texts(*store), QStringList{u"a"_qs});
    store->waitForSaves();
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"a","createdAt":2.0}])"));
}

void TestHistoryStore::deletingAbsentTextStillSaves() {
    // The spacing, the order of the members and the 2 without .0 differ from what a save writes.
    // No entry changes here, so only a real rewrite can give the bytes expected below.
    writeHistory(R"([ {"createdAt":2, "text":"a"} ])");
    openStore()->deleteText(u"absent"_qs);
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"a","createdAt":2.0}])"));
}

void TestHistoryStore::clearWritesEmptyArray() {
    const auto store = openStore();
    store->add(u"a"_qs);
    store->clear();
    QVERIFY(store->entries().isEmpty());
    store->waitForSaves();
    // An emptied history is still written, as an empty array; the file is not removed.
    QCOMPARE(readHistory(), QByteArray("[]"));
}

void TestHistoryStore::undecodableFileIsMovedAsideOnFirstSave_data() {
    QTest::addColumn<QByteArray>("content");
    // One broken element makes the whole file unreadable: the good entry before it is not loaded
    // either.
    QTest::newRow("element without createdAt") << QByteArray(R"([{"text":"a","createdAt":1},{"text":"b"}])");
    // The length is given because the content starts with a zero byte, where a plain C string
    // would end.
    QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("object at top") << QByteArray(R"({"entries":[]})");
    // An existing file without content is not a valid history, unlike a missing file, and is set
    // aside too.
    QTest::newRow("empty") << QByteArray();
    // 100,000 arrays inside each other have to be refused by the decoder and must not use up the
    // stack.
    QTest::newRow("nested too deep") << R"([{"text":"a","createdAt":1,"x":)" + QByteArray(100000, '[') +
                                            QByteArray(100000, ']') + "}]";
}

void TestHistoryStore::undecodableFileIsMovedAsideOnFirstSave() {
    QFETCH(QByteArray, content);
    // This name is taken before the store opens, so the copy has to go to the next free one,
    // .unreadable-2, and leave the older copy alone.
    const QString older = historyFile() + u".unreadable"_qs;
    const QString aside = historyFile() + u".unreadable-2"_qs;
    writeHistory("older unreadable file");
    QVERIFY(QFile::rename(historyFile(), older));
    writeHistory(content);
    const Notices notices;
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    // An unreadable file in the store's own folder does not stop it from saving, because the
    // content can be moved aside.
    QCOMPARE(store->keeping(), HistoryStore::Keeping::Saved);
    // Loading alone moves nothing; the file stays in place until there is something to save.
    QCOMPARE(readHistory(), content);
    store->add(u"new"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"new","createdAt":1001.0}])"));
    QCOMPARE(readFile(older), QByteArray("older unreadable file"));
    QCOMPARE(readFile(aside), content);
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(aside), qPrintable(notices.lines().first()));
    // Only the file that failed to load is set aside; later saves just replace history.json.
    store->add(u"newer"_qs);
    store->waitForSaves();
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs,
                                           u"history.json.unreadable"_qs, u"history.json.unreadable-2"_qs}));
    QCOMPARE(notices.lines().size(), 1);
}

void TestHistoryStore::extraMembersLoadAndDisappearOnWrite() {
    writeHistory(R"([{"text":"a","createdAt":1.5,"pinned":true,"meta":{"app":"x"}}])");
    const auto store = openStore();
    QCOMPARE(store->entries(), (QList<ClipboardEntry>{{u"a"_qs, 1.5}}));
    // Deleting a text that is not there changes no entry but still saves, which is a way to get
    // the file rewritten.
    store->deleteText(u"b"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"a","createdAt":1.5}])"));
}

void TestHistoryStore::loneSurrogateNeverSpoilsTheFile() {
    const auto store = openStore();
    store->add(u"good"_qs);
    // Half of a surrogate pair has no valid UTF-8 form. It is saved as U+FFFD, so that one odd
    // text does not make the whole file unreadable at the next start.
    store->add(u"odd "_qs + QChar(0xdbff));
    store->waitForSaves();
    const auto reopened = openStore();
    QCOMPARE(texts(*reopened), (QStringList{u"odd \ufffd"_qs, u"good"_qs}));
}

void TestHistoryStore::failedWriteKeepsOldFileAndNewList_data() {
    QTest::addColumn<int>("textLength");
    // A write larger than any buffer fails at once; a smaller one only when the buffer is flushed.
    QTest::newRow("failing at once") << 100000;
    QTest::newRow("failing at the flush") << 5000;
}

void TestHistoryStore::failedWriteKeepsOldFileAndNewList() {
    QFETCH(int, textLength);
    const auto store = openStore();
    store->add(u"small"_qs);
    store->waitForSaves();
    const QByteArray before = readHistory();
    // A file size limit makes the write itself fail, whoever runs the test. It holds for the
    // whole process, the writer's thread included, until the save is over.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the writer can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Both rows, with 100,000 and 5,000 characters, go beyond 4096 bytes. Only the soft limit is
    // lowered, so it can be raised again afterwards without special rights.
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    store->add(QString(textLength, u'x'));
    store->waitForSaves();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    // The new text stays in memory even though its save failed.
    QCOMPARE(store->entries().size(), 2);
    QCOMPARE(readHistory(), before);
    // The failed attempt must leave no half-written file in the folder either.
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
    // The writer goes on: the next save writes the whole list.
    store->add(u"later"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), HistoryCodec::encode(store->entries()));
}

void TestHistoryStore::rapidChangesEndWithTheLastState() {
    const auto store = openStore();
    // A large text keeps each write busy while the changes pile up behind it.
    store->add(QString(4 << 20, u'L'));
    for (int i = 0; i < 300; ++i) {
        store->add(QString::number(i));
        // At 7 this deletes 4, which was added three rounds before; at 0 it deletes -3, which was
        // never there.
        if (i % 7 == 0)
            store->deleteText(QString::number(i - 3));
        if (i == 150)
            store->clear();
    }
    store->waitForSaves();
    // clear() at 150 empties the list. After it come 149 additions and 21 deletions, which would
    // leave 128 entries, but no capacity was set, so the default cuts the list to 50.
    QCOMPARE(store->entries().size(), 50);
    QCOMPARE(readHistory(), HistoryCodec::encode(store->entries()));
}

void TestHistoryStore::destroyingTheStoreFinishesTheLastSave() {
    auto store = openStore();
    store->add(QString(4 << 20, u'L'));
    store->add(u"a"_qs);
    store->deleteText(u"a"_qs);
    store->add(u"last"_qs);
    const QList<ClipboardEntry> expected = store->entries();
    // Takes the place of waitForSaves(): the destructor has to write the last state even while the
    // large text is still being saved.
    store.reset();
    QCOMPARE(readHistory(), HistoryCodec::encode(expected));
    // The lock file stays in the folder after its holder is gone; it is the lock on it that
    // counts, not its existence.
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
}

void TestHistoryStore::missingFolderKeepsHistoryInMemory() {
    // A file where the folder should be: nothing can be created there.
    QFile blocker(m_dir->filePath(u"data"_qs));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto store = openStore();
    store->add(u"a"_qs);
    store->add(u"b"_qs);
    // Has to return even though no save can succeed.
    store->waitForSaves();
    QCOMPARE(texts(*store), (QStringList{u"b"_qs, u"a"_qs}));
}

void TestHistoryStore::defaultFolderFollowsXdgDataHome() {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_qs).toUtf8());
    const QString path = HistoryStore::defaultFolderPath();
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would see the changed variable.
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(path, folder());
}

void TestHistoryStore::everyUnreadableFileKeepsItsCopy() {
    const QStringList asides{u".unreadable"_qs, u".unreadable-2"_qs, u".unreadable-3"_qs};
    for (const QString& aside : asides) {
        writeHistory("garbage for " + aside.toUtf8());
        // Each round opens a store on new garbage. Its first save moves that aside, and its end at
        // this statement finishes the save before the next round writes the file again.
        openStore()->add(u"new"_qs);
    }
    for (const QString& aside : asides)
        QCOMPARE(readFile(historyFile() + aside), "garbage for " + aside.toUtf8());
}

void TestHistoryStore::linkToAHistoryKeepsWorking_data() {
    QTest::addColumn<QString>("linkTo");
    QTest::addColumn<QString>("secondLinkTo");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("before");
    // %1 is the temporary folder; the target is always dotfiles/tavrel.json in it.
    const QByteArray history = R"([{"text":"old","createdAt":1}])";
    QTest::newRow("absolute link") << u"%1/dotfiles/tavrel.json"_qs << QString() << true << history
                                   << QStringList{u"old"_qs};
    // A relative link counts from the folder that holds it, so this climbs from data/Tavrel to the
    // temporary folder.
    QTest::newRow("relative link") << u"../../dotfiles/tavrel.json"_qs << QString() << true << history
                                   << QStringList{u"old"_qs};
    // history.json points to dotfiles/link.json, which in turn points to tavrel.json beside it. A
    // save must go through both links.
    QTest::newRow("chain of two links")
        << u"%1/dotfiles/link.json"_qs << u"tavrel.json"_qs << true << history << QStringList{u"old"_qs};
    // Behind a link an empty file is taken as an empty history and filled, whereas an empty
    // history.json in the folder itself is set aside.
    QTest::newRow("link to an empty file")
        << u"%1/dotfiles/tavrel.json"_qs << QString() << true << QByteArray() << QStringList();
    // The target is missing at the start, and the first save has to create it where the link
    // points.
    QTest::newRow("link to a file not made yet")
        << u"../../dotfiles/tavrel.json"_qs << QString() << false << QByteArray() << QStringList();
}

void TestHistoryStore::linkToAHistoryKeepsWorking() {
    QFETCH(QString, linkTo);
    QFETCH(QString, secondLinkTo);
    QFETCH(bool, targetExists);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, before);
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QDir().mkpath(m_dir->filePath(u"dotfiles"_qs)));
    if (targetExists)
        writeDotfile(content);
    if (!secondLinkTo.isEmpty())
        QVERIFY(makeLink(secondLinkTo, m_dir->filePath(u"dotfiles/link.json"_qs)));
    // Only some rows contain %1, and arg() prints a warning for a string without a place marker.
    const QString link = linkTo.contains(u"%1"_qs) ? linkTo.arg(m_dir->path()) : linkTo;
    QVERIFY(makeLink(link, historyFile()));

    const Notices notices;
    auto store = openStore();
    QCOMPARE(texts(*store), before);
    QCOMPARE(store->keeping(), HistoryStore::Keeping::Saved);
    store->add(u"new"_qs);
    const QList<ClipboardEntry> saved = store->entries();
    store.reset();
    // Putting a new file under the name history.json would have replaced the link, so the link
    // must still say what it said before.
    QCOMPARE(linkText(historyFile()), link);
    QCOMPARE(readFile(dotfile()), HistoryCodec::encode(saved));
    // writeDotfile() left the file at 0644; once it holds the history, it has to be private like
    // any other.
    QCOMPARE(mode(dotfile()), 0600u);
    QCOMPARE(openStore()->entries(), saved);
    QCOMPARE(notices.lines(), QStringList());
}

void TestHistoryStore::linkToAFileOfTheUsersIsNeverReplaced_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("notes") << QByteArray("my notes\n");
    QTest::newRow("JSON of another shape") << QByteArray(R"({"theme":"dark"})");
    // Nearly a history, but createdAt is missing. In the store's own folder such a file would be
    // moved aside; behind a link it is taken for the user's and left alone.
    QTest::newRow("history with a broken entry") << QByteArray(R"([{"text":"a"}])");
}

void TestHistoryStore::linkToAFileOfTheUsersIsNeverReplaced() {
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(folder()));
    writeDotfile(content);
    QVERIFY(makeLink(dotfile(), historyFile()));

    const Notices notices;
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    QVERIFY(store->keeping() != HistoryStore::Keeping::Saved);
    store->add(u"new"_qs);
    store->add(u"newer"_qs);
    store->waitForSaves();
    // With nothing saved, the store still works as a list in memory.
    QCOMPARE(texts(*store), (QStringList{u"newer"_qs, u"new"_qs}));
    QCOMPARE(readFile(dotfile()), content);
    QCOMPARE(linkText(historyFile()), dotfile());
    // The link is still there and no .unreadable copy was made beside it.
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
    // Two texts were added, but the user is told just once.
    QCOMPARE(notices.lines().size(), 1);
    // The message has to name both the link and the file it leads to, so the user can tell which
    // one is in the way.
    QVERIFY2(notices.lines().first().contains(historyFile()) && notices.lines().first().contains(dotfile()),
             qPrintable(notices.lines().first()));
}

void TestHistoryStore::specialFileIsNeitherOpenedNorReplaced_data() {
    QTest::addColumn<Special>("special");
    // The file type expected under history.json afterwards. For the two link rows it is the link's
    // own type, as the link must not be replaced either.
    QTest::addColumn<unsigned>("type");
    QTest::newRow("FIFO") << Special::fifo << unsigned(S_IFIFO);
    QTest::newRow("socket") << Special::socket << unsigned(S_IFSOCK);
    QTest::newRow("folder") << Special::folder << unsigned(S_IFDIR);
    QTest::newRow("link to a FIFO") << Special::linkToFifo << unsigned(S_IFLNK);
    // Reading /dev/zero never reaches an end, so a store that tried to load it whole would never
    // finish.
    QTest::newRow("link to an endless device") << Special::linkToDevice << unsigned(S_IFLNK);
}

void TestHistoryStore::specialFileIsNeitherOpenedNorReplaced() {
    QFETCH(Special, special);
    QFETCH(unsigned, type);
    QVERIFY(QDir().mkpath(folder()));
    // The FIFO stands outside the folder when a link leads to it, and otherwise directly under the
    // name of history.json.
    const QString fifo = special == Special::linkToFifo ? m_dir->filePath(u"fifo"_qs) : historyFile();
    int socket = -1;
    if (special == Special::fifo || special == Special::linkToFifo)
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (special == Special::linkToFifo)
        QVERIFY(makeLink(fifo, historyFile()));
    if (special == Special::linkToDevice)
        QVERIFY(makeLink(u"/dev/zero"_qs, historyFile()));
    if (special == Special::folder)
        QVERIFY(QDir().mkdir(historyFile()));
    if (special == Special::socket) {
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(historyFile());
        // sun_path has room for only a short path, and a deep temporary directory could exceed it.
        // Being strictly shorter leaves one of the zeros from the initialisation as the
        // terminator.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        // Binding the address is what creates the socket file.
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    // A FIFO without a writer would block an open for reading until the test times out.
    const Notices notices;
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    QVERIFY(store->keeping() != HistoryStore::Keeping::Saved);
    store->add(u"new"_qs);
    store->waitForSaves();
    // Closing the descriptor does not remove the socket file, so the check of its type below still
    // holds.
    if (socket >= 0)
        ::close(socket);
    QCOMPARE(texts(*store), QStringList{u"new"_qs});
    QCOMPARE(fileType(historyFile()), type);
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(historyFile()), qPrintable(notices.lines().first()));
}

void TestHistoryStore::deletedFolderIsMadeAgainAtTheNextSave_data() {
    QTest::addColumn<QString>("removed");
    QTest::newRow("the folder") << u"data/Tavrel"_qs;
    // Here the parent is gone as well, so the save has to make two folders.
    QTest::newRow("the folder and the one above it") << u"data"_qs;
}

void TestHistoryStore::deletedFolderIsMadeAgainAtTheNextSave() {
    QFETCH(QString, removed);
    const auto store = openStore();
    store->add(u"a"_qs);
    store->waitForSaves();
    // The lock file goes with the folder, so the store also has to take its lock again before it
    // writes.
    QVERIFY(QDir(m_dir->filePath(removed)).removeRecursively());
    const Notices notices;
    store->add(u"b"_qs);
    store->waitForSaves();
    QCOMPARE(mode(folder()), 0700u);
    // The whole list is written, not just the text added last, so "a" is back in the file.
    QCOMPARE(readHistory(), HistoryCodec::encode(store->entries()));
    QCOMPARE(texts(*store), (QStringList{u"b"_qs, u"a"_qs}));
    // The store repaired this by itself, so there is nothing to tell the user.
    QCOMPARE(notices.lines(), QStringList());
    // The lock came back with the folder: a second store only reads.
    QVERIFY(openStore()->keeping() != HistoryStore::Keeping::Saved);
    // The attempt of the second store took nothing away from the first.
    QCOMPARE(store->keeping(), HistoryStore::Keeping::Saved);
}

void TestHistoryStore::folderThatCannotBeMadeAgainIsToldOnce() {
    const auto store = openStore();
    store->add(u"a"_qs);
    store->waitForSaves();
    QVERIFY(QDir(folder()).removeRecursively());
    // A plain file now has the folder's own name, so the folder cannot be made again.
    QFile blocker(folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Notices notices;
    store->add(u"b"_qs);
    store->waitForSaves();
    store->add(u"c"_qs);
    store->waitForSaves();
    QCOMPARE(texts(*store), (QStringList{u"c"_qs, u"b"_qs, u"a"_qs}));
    // Two saves failed, for b and for c, but the second adds no further message.
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(historyFile()), qPrintable(notices.lines().first()));
    // Once the folder can be made again, the next save writes the whole list.
    QVERIFY(QFile::remove(folder()));
    store->add(u"d"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), HistoryCodec::encode(store->entries()));
    QCOMPARE(mode(folder()), 0700u);
    // Saving again after the failure is not announced.
    QCOMPARE(notices.lines().size(), 1);
}

void TestHistoryStore::fileHeldByAnotherTavrelIsOnlyRead_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("before");
    QTest::newRow("readable history")
        << QByteArray(R"([{"text":"theirs","createdAt":1}])") << QStringList{u"theirs"_qs};
    // An unreadable file would normally be moved aside at the first save. Here it belongs to
    // another holder and must stay where it is.
    QTest::newRow("unreadable history, not set aside") << QByteArray("garbage") << QStringList();
}

void TestHistoryStore::fileHeldByAnotherTavrelIsOnlyRead() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, before);
    writeHistory(content);
    // Another open file holds the lock as another process would.
    const int other = ::open(QFile::encodeName(lockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(other >= 0);
    // flock() belongs to the open file and not to the process, so this descriptor shuts out the
    // store although both are in one process. LOCK_NB makes the call fail at once if the lock is
    // taken.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    const Notices notices;
    const auto store = openStore();
    QCOMPARE(texts(*store), before);
    QVERIFY(store->keeping() != HistoryStore::Keeping::Saved);
    store->add(u"mine"_qs);
    store->waitForSaves();
    ::close(other);
    // The loaded entries and the new text are both in the list, though only the loaded ones are in
    // the file.
    QCOMPARE(texts(*store), QStringList{u"mine"_qs} + before);
    QCOMPARE(readHistory(), content);
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(historyFile()) &&
                 notices.lines().first().contains(u"another Tavrel"_qs),
             qPrintable(notices.lines().first()));
}

void TestHistoryStore::writerThatLostTheFileToAnotherStops() {
    const auto first = openStore();
    first->add(u"first"_qs);
    first->waitForSaves();
    // Takes the lock file away under first, which so far counts as the holder.
    QVERIFY(QDir(folder()).removeRecursively());
    // Makes the folder and the lock file anew and so becomes the rightful writer.
    const auto second = openStore();
    QCOMPARE(second->keeping(), HistoryStore::Keeping::Saved);
    second->add(u"second"_qs);
    second->waitForSaves();
    const Notices notices;
    // This save has to find out that the lock file under the name is now another store's. Writing
    // without looking would replace the history of second.
    first->add(u"after"_qs);
    first->waitForSaves();
    QVERIFY(first->keeping() != HistoryStore::Keeping::Saved);
    QCOMPARE(readHistory(), HistoryCodec::encode(second->entries()));
    // Having lost the file, first keeps away from it at later saves too, and without a second
    // message.
    first->add(u"later"_qs);
    first->waitForSaves();
    QCOMPARE(readHistory(), HistoryCodec::encode(second->entries()));
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(historyFile()), qPrintable(notices.lines().first()));
}

void TestHistoryStore::lockFileNameTakenKeepsHistoryInMemory_data() {
    QTest::addColumn<Special>("special");
    QTest::newRow("folder") << Special::folder;
    QTest::newRow("link to a FIFO") << Special::linkToFifo;
}

void TestHistoryStore::lockFileNameTakenKeepsHistoryInMemory() {
    QFETCH(Special, special);
    const QByteArray history = R"([{"text":"saved","createdAt":1}])";
    writeHistory(history);
    if (special == Special::folder)
        QVERIFY(QDir().mkdir(lockFile()));
    if (special == Special::linkToFifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(u"fifo"_qs)).constData(), 0600), 0);
        // A link in place of the lock file must not be followed; opening the FIFO behind it could
        // also block.
        QVERIFY(makeLink(m_dir->filePath(u"fifo"_qs), lockFile()));
    }
    const Notices notices;
    // Two Tavrels, as on two displays: neither may save over the other's copies.
    const auto first = openStore();
    const auto second = openStore();
    first->add(u"first"_qs);
    second->add(u"second"_qs);
    first->waitForSaves();
    second->waitForSaves();
    // Without a proper lock file neither store can know that it is alone, so both keep their texts
    // in memory and leave the file as it was.
    QVERIFY(first->keeping() != HistoryStore::Keeping::Saved);
    QVERIFY(second->keeping() != HistoryStore::Keeping::Saved);
    QCOMPARE(texts(*first), (QStringList{u"first"_qs, u"saved"_qs}));
    QCOMPARE(readHistory(), history);
    // One message from each of the two stores, and the first must name the lock file, since
    // history.json itself is in order.
    QCOMPARE(notices.lines().size(), 2);
    QVERIFY2(notices.lines().first().contains(lockFile()), qPrintable(notices.lines().first()));
}

void TestHistoryStore::nameTakenAfterStartIsNeverWrittenThrough_data() {
    QTest::addColumn<Special>("special");
    QTest::addColumn<unsigned>("type");
    QTest::newRow("link to a file of the user's") << Special::linkToFile << unsigned(S_IFLNK);
    // A link to a history that was there at the start is followed, but one that appears later is
    // not, even if its target is a valid history.
    QTest::newRow("link to a Tavrel history") << Special::linkToHistory << unsigned(S_IFLNK);
    QTest::newRow("folder") << Special::folder << unsigned(S_IFDIR);
    QTest::newRow("FIFO") << Special::fifo << unsigned(S_IFIFO);
}

void TestHistoryStore::nameTakenAfterStartIsNeverWrittenThrough() {
    QFETCH(Special, special);
    QFETCH(unsigned, type);
    const auto store = openStore();
    store->add(u"a"_qs);
    store->waitForSaves();
    // Frees the name while the store is open and holds its lock, so what the store knew about the
    // file at the start no longer holds.
    QVERIFY(QFile::remove(historyFile()));
    const QByteArray users = special == Special::linkToHistory ? QByteArray(R"([{"text":"x","createdAt":1}])")
                                                               : QByteArray("the user's notes\n");
    // Written in every row, also where no link leads to it, so the checks on its content and mode
    // below apply to all of them.
    writeDotfile(users);
    if (special == Special::linkToFile || special == Special::linkToHistory)
        QVERIFY(makeLink(dotfile(), historyFile()));
    if (special == Special::folder)
        QVERIFY(QDir().mkdir(historyFile()));
    if (special == Special::fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(historyFile()).constData(), 0600), 0);

    const Notices notices;
    store->add(u"b"_qs);
    store->waitForSaves();
    store->add(u"c"_qs);
    store->waitForSaves();
    QCOMPARE(texts(*store), (QStringList{u"c"_qs, u"b"_qs, u"a"_qs}));
    QVERIFY(store->keeping() != HistoryStore::Keeping::Saved);
    QCOMPARE(readFile(dotfile()), users);
    // Still the mode set by writeDotfile(); 0600 would mean that a save had reached the file
    // through the link.
    QCOMPARE(mode(dotfile()), 0644u);
    // A save that renames a new file into place would have replaced the link or the FIFO by a
    // regular file.
    QCOMPARE(fileType(historyFile()), type);
    QCOMPARE(folderEntries(), (QStringList{u"history.json"_qs, u"history.json.lock"_qs}));
    QCOMPARE(notices.lines().size(), 1);
    QVERIFY2(notices.lines().first().contains(historyFile()), qPrintable(notices.lines().first()));
}

void TestHistoryStore::keepingSaysWhyTheHistoryIsNotSaved_data() {
    using Keeping = HistoryStore::Keeping;
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<Keeping>("keeping");
    QTest::newRow("nothing in the way") << Obstacle::none << Keeping::Saved;
    QTest::newRow("another Tavrel holds the file") << Obstacle::otherHolder << Keeping::HeldByAnother;
    QTest::newRow("a FIFO") << Obstacle::fifo << Keeping::NotRegularFile;
    QTest::newRow("a link to a file of the user's")
        << Obstacle::linkToAFileOfTheUsers << Keeping::LinkToOtherFile;
    QTest::newRow("a file where the folder goes") << Obstacle::fileForFolder << Keeping::NoFolder;
    // The state is not fixed at the start: a later save that succeeds turns it back into Saved.
    QTest::newRow("that file removed, then a save") << Obstacle::fileForFolderRemoved << Keeping::Saved;
    QTest::newRow("the file lost to another Tavrel") << Obstacle::lostToAnother << Keeping::HeldByAnother;
    QTest::newRow("a folder where the lock goes") << Obstacle::lockFolder << Keeping::LockNotRegular;
    // Reported as NotRegularFile, whereas a link to a foreign file that was there at the start
    // gives LinkToOtherFile.
    QTest::newRow("a link put in after start") << Obstacle::linkAfterStart << Keeping::NotRegularFile;
}

void TestHistoryStore::keepingSaysWhyTheHistoryIsNotSaved() {
    QFETCH(Obstacle, obstacle);
    QFETCH(HistoryStore::Keeping, keeping);
    // Not examined here; it keeps the messages that the obstacles cause out of the test's own
    // output.
    const Notices notices;
    int other = -1;
    if (obstacle == Obstacle::otherHolder) {
        QVERIFY(QDir().mkpath(folder()));
        other = ::open(QFile::encodeName(lockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Held until the end of the test, so the store finds the lock taken when it opens.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    if (obstacle == Obstacle::fifo) {
        QVERIFY(QDir().mkpath(folder()));
        QCOMPARE(::mkfifo(QFile::encodeName(historyFile()).constData(), 0600), 0);
    }
    if (obstacle == Obstacle::lockFolder)
        QVERIFY(QDir().mkpath(lockFile()));
    if (obstacle == Obstacle::linkToAFileOfTheUsers) {
        QVERIFY(QDir().mkpath(folder()));
        writeDotfile("user's own");
        QVERIFY(makeLink(dotfile(), historyFile()));
    }
    // Declared outside the block because one row removes the file again after the store has
    // opened.
    QFile blocker(m_dir->filePath(u"data"_qs));
    if (obstacle == Obstacle::fileForFolder || obstacle == Obstacle::fileForFolderRemoved) {
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    const auto store = openStore();
    if (obstacle == Obstacle::fileForFolderRemoved) {
        // The store opened without a folder. With the file gone, its next save can make the
        // folder, take the lock and write.
        QVERIFY(blocker.remove());
        store->add(u"a"_qs);
        store->waitForSaves();
    }
    // Lives until the end of the test, so that it still holds the lock when the first store tries
    // to save and is asked for its state.
    std::unique_ptr<HistoryStore> second;
    if (obstacle == Obstacle::lostToAnother) {
        QVERIFY(QDir(folder()).removeRecursively());
        second = openStore();
        store->add(u"a"_qs);
        store->waitForSaves();
    }
    if (obstacle == Obstacle::linkAfterStart) {
        // Nothing has been saved yet, so the name is still free for the link. The target does not
        // exist in this row, and the link still counts as an obstacle.
        QVERIFY(makeLink(dotfile(), historyFile()));
        store->add(u"a"_qs);
        store->waitForSaves();
    }
    QCOMPARE(store->keeping(), keeping);
    // Only the otherHolder row opened this descriptor; in the others it is still -1.
    if (other >= 0)
        ::close(other);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "TestHistoryStore.moc"
