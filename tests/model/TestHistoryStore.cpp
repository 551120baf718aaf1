#include "model/DefaultsStore.h"
#include "model/HistoryCodec.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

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

private:
    QString folder() const { return m_dir->filePath(u"data/Tavrel"_qs); }
    QString historyFile() const { return folder() + u"/history.json"_qs; }
    std::unique_ptr<HistoryStore> openStore();
    void writeHistory(const QByteArray& content);
    QByteArray readHistory() const;
    void setCapacity(int capacity) { m_defaults->setInteger(capacity, Preferences::historyCapacityKey); }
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
    m_now = 1000;
}

std::unique_ptr<HistoryStore> TestHistoryStore::openStore() {
    return std::make_unique<HistoryStore>(*m_defaults, folder(), [this] { return m_now += 1; });
}

void TestHistoryStore::writeHistory(const QByteArray& content) {
    QVERIFY(QDir().mkpath(folder()));
    QFile file(historyFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QByteArray TestHistoryStore::readHistory() const {
    QFile file(historyFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestHistoryStore::texts(const HistoryStore& store) {
    QStringList result;
    for (const ClipboardEntry& entry : store.entries())
        result.append(entry.text);
    return result;
}

unsigned TestHistoryStore::mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

void TestHistoryStore::missingFileGivesEmptyHistoryAndNoFile() {
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    QCOMPARE(store->fileURL(), historyFile());
    QVERIFY(QFileInfo(folder()).isDir());
    QVERIFY(!QFile::exists(historyFile()));
}

void TestHistoryStore::createsPrivateFolderAndFile() {
    const auto store = openStore();
    store->add(u"secret"_qs);
    store->waitForSaves();
    QCOMPARE(mode(folder()), 0700u);
    QCOMPARE(mode(historyFile()), 0600u);
}

void TestHistoryStore::tightensPermissionsOfAnOlderFile() {
    writeHistory("[]");
    QVERIFY(QFile::setPermissions(historyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                     QFile::ReadGroup));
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
    QCOMPARE(readHistory(),
             QByteArray(R"([{"text":"second","createdAt":1002.0},{"text":"first","createdAt":1001.0}])"));
    QCOMPARE(openStore()->entries(), expected);
}

void TestHistoryStore::blankTextsAreNeverRecorded_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces tabs newlines") << u"  \t\r\n "_qs;
    QTest::newRow("Unicode separators") << u"\u0085\u2028\u2029\u00a0\u3000"_qs;
}

void TestHistoryStore::blankTextsAreNeverRecorded() {
    QFETCH(QString, text);
    writeHistory(R"([{"text":"kept","createdAt":1}])");
    const auto store = openStore();
    store->add(text);
    store->waitForSaves();
    QCOMPARE(texts(*store), QStringList{u"kept"_qs});
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"kept","createdAt":1}])"));
    QCOMPARE(m_now, 1000);
}

void TestHistoryStore::surroundingWhitespaceMakesADifferentText() {
    const auto store = openStore();
    store->add(u"a"_qs);
    store->add(u"  a"_qs);
    store->add(u"a\n"_qs);
    QCOMPARE(texts(*store), (QStringList{u"a\n"_qs, u"  a"_qs, u"a"_qs}));
}

void TestHistoryStore::addingAgainLeavesOneEntryAtTheFront() {
    // A hand-edited file may hold a text several times; adding it again leaves one.
    writeHistory(R"([{"text":"x","createdAt":5},{"text":"a","createdAt":4},{"text":"x","createdAt":3},)"
                 R"({"text":"b","createdAt":2},{"text":"x","createdAt":1}])");
    const auto store = openStore();
    QCOMPARE(store->entries().size(), 5);
    store->add(u"x"_qs);
    const QList<ClipboardEntry> expected{{u"x"_qs, 1001}, {u"a"_qs, 4}, {u"b"_qs, 2}};
    QCOMPARE(store->entries(), expected);
}

void TestHistoryStore::canonicallyEqualTextsAreOneText() {
    const auto store = openStore();
    store->add(u"caf\u00e9"_qs);
    store->add(u"tea"_qs);
    store->add(u"cafe\u0301"_qs);
    QCOMPARE(texts(*store), (QStringList{u"cafe\u0301"_qs, u"tea"_qs}));
    store->deleteText(u"caf\u00e9"_qs);
    QCOMPARE(texts(*store), QStringList{u"tea"_qs});
}

void TestHistoryStore::addTrimsToCapacity() {
    setCapacity(10);
    const auto store = openStore();
    for (int i = 0; i < 10; ++i)
        store->add(QString::number(i));
    store->add(u"3"_qs);
    QCOMPARE(store->entries().size(), 10);
    QCOMPARE(store->entries().last().text, u"0"_qs);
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
    store->trimToCapacity();
    QCOMPARE(store->entries().size(), 10);
    QCOMPARE(store->entries().first().text, u"29"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), before);
    setCapacity(100);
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
    QCOMPARE(readHistory(), QByteArray("[]"));
}

void TestHistoryStore::undecodableFileIsMovedAsideOnFirstSave_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("element without createdAt") << QByteArray(R"([{"text":"a","createdAt":1},{"text":"b"}])");
    QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("object at top") << QByteArray(R"({"entries":[]})");
}

void TestHistoryStore::undecodableFileIsMovedAsideOnFirstSave() {
    QFETCH(QByteArray, content);
    const QString aside = historyFile() + u".unreadable"_qs;
    writeHistory("older unreadable file");
    QVERIFY(QFile::rename(historyFile(), aside));
    writeHistory(content);
    const auto store = openStore();
    QVERIFY(store->entries().isEmpty());
    QCOMPARE(readHistory(), content);
    store->add(u"new"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"new","createdAt":1001.0}])"));
    QFile old(aside);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), content);
    // Only the file that failed to load is kept; later saves just replace history.json.
    QVERIFY(QFile::remove(aside));
    store->add(u"newer"_qs);
    store->waitForSaves();
    QVERIFY(!QFile::exists(aside));
}

void TestHistoryStore::extraMembersLoadAndDisappearOnWrite() {
    writeHistory(R"([{"text":"a","createdAt":1.5,"pinned":true,"meta":{"app":"x"}}])");
    const auto store = openStore();
    QCOMPARE(store->entries(), (QList<ClipboardEntry>{{u"a"_qs, 1.5}}));
    store->deleteText(u"b"_qs);
    store->waitForSaves();
    QCOMPARE(readHistory(), QByteArray(R"([{"text":"a","createdAt":1.5}])"));
}

void TestHistoryStore::loneSurrogateNeverSpoilsTheFile() {
    const auto store = openStore();
    store->add(u"good"_qs);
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
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    store->add(QString(textLength, u'x'));
    store->waitForSaves();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(store->entries().size(), 2);
    QCOMPARE(readHistory(), before);
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{u"history.json"_qs});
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
        if (i % 7 == 0)
            store->deleteText(QString::number(i - 3));
        if (i == 150)
            store->clear();
    }
    store->waitForSaves();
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
    store.reset();
    QCOMPARE(readHistory(), HistoryCodec::encode(expected));
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{u"history.json"_qs});
}

void TestHistoryStore::missingFolderKeepsHistoryInMemory() {
    // A file where the folder should be: nothing can be created there.
    QFile blocker(m_dir->filePath(u"data"_qs));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto store = openStore();
    store->add(u"a"_qs);
    store->add(u"b"_qs);
    store->waitForSaves();
    QCOMPARE(texts(*store), (QStringList{u"b"_qs, u"a"_qs}));
}

void TestHistoryStore::defaultFolderFollowsXdgDataHome() {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_qs).toUtf8());
    const QString path = HistoryStore::defaultFolderPath();
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(path, folder());
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "TestHistoryStore.moc"
