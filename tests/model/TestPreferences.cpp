/*
 * Checks how settings are read from and written to a settings file, and what goes to stderr when a
 * stored value cannot be used. Data rows pair one line of the file with the title it must read as
 * and the fault it must report; one test writes the line, reads it back through the setting and
 * compares both. Other tests go the opposite way, storing values and looking for the exact lines
 * on disk, or count the reports and watch two stores share a file. The tests share one temporary
 * directory, so each needs file names of its own.
 */
#include "model/DefaultsStore.h"
#include "model/Preferences.h"

#include "StderrCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Settings hold different value types, so the value is turned into its title here and all rows can
// be compared as strings.
template <typename Value> QString titleRead(const Setting<Value>& setting, const DefaultsStore& store) {
    return setting.title(setting.valueIn(store));
}

// The value each setting reads as, named by its row.
QString readTitle(const QString& key, const DefaultsStore& store) {
    if (key == Preferences::historyCapacity.key)
        return titleRead(Preferences::historyCapacity, store);
    if (key == Preferences::autoPasteEnabled.key)
        return titleRead(Preferences::autoPasteEnabled, store);
    if (key == Preferences::appLanguage.key)
        return titleRead(Preferences::appLanguage, store);
    // The shortcut is the fallthrough: a key that matches none of the branches is read as the
    // shortcut, so a new setting needs its own branch above.
    return titleRead(Preferences::keyboardShortcut, store);
}

const KeyboardShortcut controlOptionSpace{49, CarbonModifier::controlKey | CarbonModifier::optionKey,
                                          QStringLiteral("Space")};

// Space with the given modifiers, as the settings file keeps a recorded shortcut: the JSON inside
// @ByteArray(), quoted, its quotes escaped.
QByteArray spaceShortcutLine(quint32 carbonModifiers) {
    QByteArray json = KeyboardShortcut{49, carbonModifiers, QStringLiteral("Space")}.encoded();
    // A bare quote would end the quoted value early, so {"a":1} goes into the file as {\"a\":1}.
    return "keyboardShortcut=\"@ByteArray(" + json.replace('"', "\\\"") + ")\"";
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatAnotherInstanceWrote_data();
    void readsWhatAnotherInstanceWrote();
    void writesTheFileFormat();
    void namesEachPassedOverValueOnce();
    void readsAfreshAtEveryUse();

private:
    // A settings file as another instance or a hand edit leaves it.
    QString writeFile(const QByteArray& lines);

    // Lives as long as the test object and removes its files with it, so files of earlier rows are
    // still there while later rows run.
    QTemporaryDir m_dir;
};

// Names the file after the current data row, so it can be called only from a data-driven test, and
// row names must be unique and free of slashes. With empty lines the file holds just the section
// header. The file is closed on return, before the caller opens the path.
QString TestPreferences::writeFile(const QByteArray& lines) {
    QString path = m_dir.filePath(QTest::currentDataTag() + u".conf"_qs);
    QFile file(path);
    // Stops the whole run on failure, because an absent file would read as the defaults and let
    // the "missing" rows pass for the wrong reason.
    if (!file.open(QIODevice::WriteOnly) || file.write("[General]\n" + lines + '\n') < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestPreferences::readsWhatAnotherInstanceWrote_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fault");
    const QString capacity = Preferences::historyCapacity.key;
    const QString notAChoice = u"is not 10, 25, 50 or 100"_qs;
    // A missing key gives the default without any report; only a value that is present and
    // unusable has a fault.
    QTest::newRow("capacity missing") << capacity << QByteArray() << u"50"_qs << QString();
    for (const int kept : Preferences::capacityChoices)
        QTest::addRow("capacity %d", kept) << capacity << "historyCapacity=" + QByteArray::number(kept)
                                           << QString::number(kept) << QString();
    // 4294967306 is 2^32 + 10, so cutting it to 32 bits would give the valid choice 10.
    // @ByteArray(25) holds the right digits, but as data and not as a number.
    for (const QByteArray& other :
         QByteArrayList{"7", "0", "-5", "1000", "4294967306", "ten", "@ByteArray(25)"})
        QTest::addRow("capacity %s", other.constData())
            << capacity << "historyCapacity=" + other << u"50"_qs << notAChoice;

    const QString autoPaste = Preferences::autoPasteEnabled.key;
    QTest::newRow("auto-paste missing") << autoPaste << QByteArray() << u"true"_qs << QString();
    QTest::newRow("auto-paste false")
        << autoPaste << QByteArray("autoPasteEnabled=false") << u"false"_qs << QString();
    QTest::newRow("auto-paste true") << autoPaste << QByteArray("autoPasteEnabled=true") << u"true"_qs
                                     << QString();
    // Booleans are read leniently: 1 counts as true, and an unknown word counts as false without a
    // report, even though a missing key gives true.
    QTest::newRow("auto-paste 1") << autoPaste << QByteArray("autoPasteEnabled=1") << u"true"_qs << QString();
    QTest::newRow("auto-paste word") << autoPaste << QByteArray("autoPasteEnabled=maybe") << u"false"_qs
                                     << QString();

    const QString language = Preferences::appLanguage.key;
    QTest::newRow("language missing") << language << QByteArray() << u"system"_qs << QString();
    QTest::newRow("language german") << language << QByteArray("appLanguage=german") << u"german"_qs
                                     << QString();
    // Language names are matched by exact case, so German is refused where german is accepted.
    QTest::newRow("language in other case") << language << QByteArray("appLanguage=German") << u"system"_qs
                                            << u"names no language Tavrel knows"_qs;
    QTest::newRow("language as data") << language << QByteArray("appLanguage=@ByteArray(german)")
                                      << u"system"_qs << u"holds data, not a language"_qs;

    const QString shortcut = Preferences::keyboardShortcut.key;
    const QString fallback = KeyboardShortcut::defaultShortcut().title();
    QTest::newRow("shortcut missing") << shortcut << QByteArray() << fallback << QString();
    // 6144 is 4096 + 2048, the Control and Option bits, so this line must read as
    // controlOptionSpace.
    QTest::newRow("shortcut recorded")
        << shortcut << spaceShortcutLine(6144) << controlOptionSpace.title() << QString();
    QTest::newRow("shortcut as text") << shortcut << QByteArray("keyboardShortcut=Control-Space") << fallback
                                      << u"holds text, not a recorded shortcut"_qs;
    QTest::newRow("shortcut not JSON") << shortcut << QByteArray("keyboardShortcut=@ByteArray(garbage)")
                                       << fallback << u"does not decode"_qs;
    // This one decodes well but is still refused, since a modifier mask of 0 names none of the
    // required keys.
    QTest::newRow("shortcut without modifier")
        << shortcut << spaceShortcutLine(0) << fallback << u"has neither Super, Alt nor Control"_qs;
}

void TestPreferences::readsWhatAnotherInstanceWrote() {
    QFETCH(QString, key);
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    QFETCH(QString, fault);
    const DefaultsStore store(writeFile(line));
    // Capturing starts before the read, as the report is written while the value is being read.
    StderrCapture stderrCapture;
    QCOMPARE(readTitle(key, store), value);
    const QStringList lines = stderrCapture.lines();
    // Rows without a fault must also stay silent, not merely give the right value.
    if (fault.isEmpty()) {
        QCOMPARE(lines, QStringList());
        return;
    }
    // QCOMPARE returns from the test on a mismatch, so constFirst() is never reached with an empty
    // list.
    QCOMPARE(lines.size(), 1);
    // The report names the key, the file, the fault and the replacement, as in "the
    // historyCapacity setting in ... is not 10, 25, 50 or 100; 50 is used instead". Passing all
    // four to one arg() call keeps a percent sign in the path from being taken for a placeholder.
    QCOMPARE(lines.constFirst(), u"Tavrel: the %1 setting in %2 %3; %4 is used instead"_qs.arg(
                                     key, store.filePath(), fault, value));
}

void TestPreferences::writesTheFileFormat() {
    const QString path = m_dir.filePath(u"written.conf"_qs);
    {
        // The inner scope destroys the store before the file is opened below, so the check sees
        // what is left on disk once the writer is gone.
        DefaultsStore store(path);
        Preferences::historyCapacity.storeIn(store, 25);
        Preferences::autoPasteEnabled.storeIn(store, false);
        Preferences::appLanguage.storeIn(store, AppLanguage::simplifiedChinese);
        Preferences::keyboardShortcut.storeIn(store, controlOptionSpace);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QByteArrayList expectedLines{"historyCapacity=25", "autoPasteEnabled=false",
                                       "appLanguage=simplifiedChinese", spaceShortcutLine(6144)};
    // Looks for whole lines in any order, so the section header and the order of the keys do not
    // matter.
    for (const QByteArray& expected : expectedLines)
        QVERIFY2(lines.contains(expected), expected.constData());

    // A new store reads the values back, so nothing can come from the memory of the one that wrote
    // them.
    const DefaultsStore reader(path);
    QCOMPARE(Preferences::historyCapacity.valueIn(reader), 25);
    QCOMPARE(Preferences::autoPasteEnabled.valueIn(reader), false);
    QCOMPARE(Preferences::appLanguage.valueIn(reader), AppLanguage::simplifiedChinese);
    QCOMPARE(Preferences::keyboardShortcut.valueIn(reader), controlOptionSpace);
}

// Reports are counted per value, not per read: 7 is read three times and reported once, then 8 is
// a new value and is reported once more, which makes two lines.
void TestPreferences::namesEachPassedOverValueOnce() {
    DefaultsStore store(m_dir.filePath(u"damaged.conf"_qs));
    StderrCapture stderrCapture;
    // Writes through the store itself, since the test needs a number that is not one of the
    // choices.
    store.setInteger(7, Preferences::historyCapacity.key);
    for (int read = 0; read < 3; ++read)
        QCOMPARE(Preferences::historyCapacity.valueIn(store), 50);
    store.setInteger(8, Preferences::historyCapacity.key);
    QCOMPARE(Preferences::historyCapacity.valueIn(store), 50);
    QCOMPARE(Preferences::historyCapacity.valueIn(store), 50);
    QCOMPARE(stderrCapture.lines().size(), 2);
}

// The reader is created before the writer stores anything. It must return 10 and then 100, so
// neither its first state nor its previous answer may be kept. Both numbers differ from the
// default of 50, which a reader that missed the writes would give.
void TestPreferences::readsAfreshAtEveryUse() {
    const QString path = m_dir.filePath(u"shared.conf"_qs);
    const DefaultsStore reader(path);
    DefaultsStore writer(path);
    Preferences::historyCapacity.storeIn(writer, 10);
    QCOMPARE(Preferences::historyCapacity.valueIn(reader), 10);
    Preferences::historyCapacity.storeIn(writer, 100);
    QCOMPARE(Preferences::historyCapacity.valueIn(reader), 100);
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "TestPreferences.moc"
