// Tavrel under stress, as the real program in a real X session: killed in the middle of a stream
// of copies, a data folder it cannot write, garbage and hostile settings, clipboard owners that
// misbehave, a 100 MiB text, hostile history files, a flooded socket and signals. Each case runs a
// fresh user and a fresh Tavrel; it must give a clear result, never crash, and lose nothing it had
// saved.

#include "CiSkip.h"
#include "e2e/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <signal.h>

namespace {

constexpr int startTimeoutMilliseconds = 10000;
constexpr int recordTimeoutMilliseconds = 10000;
// Reading, folding and writing 100 MiB takes many seconds under the sanitizers on a busy machine;
// how fast it goes is the benchmarks' business.
constexpr int bigTextRecordTimeoutMilliseconds = 90000;
constexpr int windowTimeoutMilliseconds = 5000;

constexpr int streamLength = 30;
constexpr int streamIntervalMilliseconds = 600;
constexpr int killRounds = 3;
// The store's default capacity, which a fresh user has.
constexpr qsizetype historyCapacity = 50;

constexpr qint64 mebibyte = qint64(1024) * 1024;
constexpr qint64 bigTextSize = 100 * mebibyte;
constexpr qint64 residentLimit = 400 * mebibyte;
// The newest entry sits at the front of the file: its first bytes tell what was recorded last.
constexpr qint64 fileHeadSize = qint64(64) * 1024;

// The popup's rows: an inset, the header and a separator above rows of 34 px, with the copy button
// left of the paste and delete buttons at the right end.
constexpr int popupInset = 10;
constexpr int firstRowTop = popupInset + 34 + 1;
constexpr int rowHeight = 34;
constexpr int copyButtonCentreX = popupInset + 400 - 8 - 28 - 4 - 28 - 4 - 14;
constexpr QPoint popupPointer{400, 300};

// NUL bytes and invalid UTF-8: stray bytes, a broken two-byte sequence and an encoded surrogate.
constexpr char brokenText[] = "before NUL\0after NUL, bad \xff\xfe and \xc3\x28 and \xed\xa0\x80 end";

const QString tavrelClass = QStringLiteral("^tavrel$");

enum class Unwritable { readOnly, noRoomForFile, noFreeBlock };
enum class Owner { neverAnswers, vanishesMidTransfer, nulAndInvalidUtf8 };

struct Programs {
    QString tavrel;
    QString peer;
};

QString streamText(int round, int index) {
    return QStringLiteral("Round %1, copy %2").arg(round).arg(index);
}

// The position of a text of this round in the stream; -1 for any other text.
int streamIndex(const QString& text, int round) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Round %1, copy (\\d+)$").arg(round)).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QByteArray bigText() {
    QByteArray text("Big text begins here\n");
    text.reserve(bigTextSize);
    for (int line = 0; text.size() < bigTextSize; ++line)
        text += QStringLiteral("line %1 of the big text, plain ASCII\n")
                    .arg(line, 8, 10, QLatin1Char('0'))
                    .toLatin1();
    text.truncate(bigTextSize);
    return text;
}

qint64 residentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("VmRSS:\\s*(\\d+) kB"))
                                              .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

bool runQuietly(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class RobustTavrel : public QObject {
    Q_OBJECT

public:
    explicit RobustTavrel(Programs programs)
        : m_programs(std::move(programs)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void killedDuringCopiesLeavesWholeHistory();
    void unwritableDataFolderKeepsHistoryInMemory_data();
    void unwritableDataFolderKeepsHistoryInMemory();
    void garbageSettingsReadAsDefaults_data();
    void garbageSettingsReadAsDefaults();
    void misbehavingOwnerLeavesTavrelResponsive_data();
    void misbehavingOwnerLeavesTavrelResponsive();
    void hundredMebibyteTextIsRecorded();
    void hostileHistoryFiles_data();
    void hostileHistoryFiles();
    void hostileSettings_data();
    void hostileSettings();
    void hostileSocket_data();
    void hostileSocket();
    void signalsQuitCleanly_data();
    void signalsQuitCleanly();

private:
    QProcessEnvironment userEnvironment() const;
    QString dataFolder() const;
    QString historyPath() const;
    // The history file's texts; nothing when it is missing or does not parse as a whole.
    std::optional<QStringList> history() const;
    QByteArray historyHead() const;
    // Starts Tavrel for the current user and waits until it shows its windows and watches the clipboard.
    bool startTavrel();
    // Waits for the tray icon: Tavrel shows it on the turn of its loop on which it starts to watch
    // the clipboard and takes what is there as seen.
    bool waitUntilStarted() const;
    bool isTavrelRunning() const;
    bool copyAndWaitUntilRecorded(const QString& text);
    // Copies the text and waits until Tavrel has read it (xclip counts the requests for content).
    bool copyAndWaitUntilRead(const QString& text);
    // Tavrel's popup: a visible utility window of its own, not the tray icon or the menu.
    std::optional<Desktop::Window> popup() const;
    std::optional<Desktop::Window> waitForPopup() const;
    std::optional<Desktop::Window> trayIcon() const;
    // Runs a second Tavrel with these arguments, as the user would from a terminal.
    void runTavrel(const QStringList& arguments) const;
    // Clicks the popup's copy button of this row; the clipboard's text afterwards.
    static bool copyFromPopupRow(const Desktop::Window& popup, int row, const QString& expected);
    // Takes CLIPBOARD with the file's content as xclip does; returns once xclip owns it.
    bool copyFile(const QString& path);
    bool mountOver(const QStringList& arguments, const QString& target);
    // Streams copies of this round until a random moment, then kills Tavrel with SIGKILL; the
    // texts seen in the history file before the kill.
    QSet<QString> streamAndKill(int round, int killAfterMilliseconds);

    Programs m_programs;
    std::unique_ptr<QTemporaryDir> m_user;
    Desktop m_desktop;
    QProcess* m_tavrel = nullptr;
    QStringList m_mounts;
    std::vector<std::unique_ptr<QProcess>> m_owners;
    Desktop::WindowId m_trayPanel = 0;
};

void RobustTavrel::initTestCase() {
    for (const char* tool : {"xdotool", "xclip", "xwininfo", "xprop"})
        QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    QVERIFY2(QTest::qWaitFor(
                 [this] {
                     m_trayPanel =
                         Desktop::windowsOfClass(QStringLiteral("trayer"), QStringLiteral("panel")).value(0);
                     return m_trayPanel != 0;
                 },
                 windowTimeoutMilliseconds),
             "the tray (trayer) did not appear");
}

void RobustTavrel::init() {
    // Away from where the popup is opened: moving the pointer where it already is never ends.
    Desktop::moveTo(QPoint(5, 5));
    m_user = std::make_unique<QTemporaryDir>();
    QVERIFY(m_user->isValid());
    for (const char* folder : {"config/Tavrel", "data/Tavrel", "cache", "runtime"})
        QVERIFY(QDir(m_user->path()).mkpath(folder));
    QVERIFY(QFile::setPermissions(m_user->filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void RobustTavrel::cleanup() {
    m_desktop.stopAll();
    m_tavrel = nullptr;
    for (const std::unique_ptr<QProcess>& owner : m_owners) {
        owner->kill();
        owner->waitForFinished();
    }
    m_owners.clear();
    while (!m_mounts.isEmpty())
        runQuietly(QStringLiteral("umount"), {m_mounts.takeLast()});
    m_user.reset();
}

QProcessEnvironment RobustTavrel::userEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_user->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_user->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_user->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_user->filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_user->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QString RobustTavrel::dataFolder() const {
    return m_user->filePath(QStringLiteral("data/Tavrel"));
}

QString RobustTavrel::historyPath() const {
    return dataFolder() + QStringLiteral("/history.json");
}

std::optional<QStringList> RobustTavrel::history() const {
    QFile file(historyPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue entry : document.array()) {
        const QJsonValue text = entry.toObject().value(QStringLiteral("text"));
        if (!text.isString())
            return std::nullopt;
        texts.append(text.toString());
    }
    return texts;
}

QByteArray RobustTavrel::historyHead() const {
    QFile file(historyPath());
    return file.open(QIODevice::ReadOnly) ? file.read(fileHeadSize) : QByteArray();
}

bool RobustTavrel::startTavrel() {
    m_tavrel = m_desktop.start(m_programs.tavrel, {}, userEnvironment());
    return m_tavrel && waitUntilStarted() && isTavrelRunning();
}

bool RobustTavrel::waitUntilStarted() const {
    return QTest::qWaitFor([this] { return trayIcon().has_value(); }, startTimeoutMilliseconds);
}

bool RobustTavrel::isTavrelRunning() const {
    return m_tavrel && m_tavrel->state() == QProcess::Running;
}

bool RobustTavrel::copyAndWaitUntilRecorded(const QString& text) {
    if (!m_desktop.copy(text.toUtf8()))
        return false;
    return QTest::qWaitFor([&] { return history().value_or(QStringList()).value(0) == text; },
                           recordTimeoutMilliseconds);
}

bool RobustTavrel::copyAndWaitUntilRead(const QString& text) {
    QProcess* owner = m_desktop.copy(text.toUtf8());
    return owner && QTest::qWaitFor(
                        [owner] {
                            return owner->peek(owner->bytesAvailable())
                                .contains("Waiting for selection request number 2");
                        },
                        recordTimeoutMilliseconds);
}

std::optional<Desktop::Window> RobustTavrel::popup() const {
    for (const Desktop::WindowId id : Desktop::windows(m_tavrel->processId(), tavrelClass, true)) {
        const std::optional<Desktop::Window> window = Desktop::window(id);
        if (window && window->isViewable && !window->isOverrideRedirect &&
            Desktop::windowTypes(id).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
            return window;
    }
    return std::nullopt;
}

std::optional<Desktop::Window> RobustTavrel::waitForPopup() const {
    std::optional<Desktop::Window> shown;
    std::ignore = QTest::qWaitFor(
        [&] {
            shown = popup();
            return shown.has_value();
        },
        windowTimeoutMilliseconds);
    return shown;
}

std::optional<Desktop::Window> RobustTavrel::trayIcon() const {
    for (const Desktop::WindowId id : Desktop::windows(m_tavrel->processId(), tavrelClass, false)) {
        if (!Desktop::isDescendant(id, m_trayPanel))
            continue;
        if (const std::optional<Desktop::Window> window = Desktop::window(id); window && window->isViewable)
            return window;
    }
    return std::nullopt;
}

void RobustTavrel::runTavrel(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(userEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_programs.tavrel, arguments);
    process.waitForFinished();
}

bool RobustTavrel::copyFromPopupRow(const Desktop::Window& popup, int row, const QString& expected) {
    Desktop::click(popup.geometry.topLeft() +
                   QPoint(copyButtonCentreX, firstRowTop + row * rowHeight + rowHeight / 2));
    return QTest::qWaitFor([&] { return QString::fromUtf8(Desktop::clipboardText()) == expected; },
                           windowTimeoutMilliseconds);
}

bool RobustTavrel::copyFile(const QString& path) {
    auto owner = std::make_unique<QProcess>();
    owner->setProcessChannelMode(QProcess::MergedChannels);
    owner->start(QStringLiteral("xclip"),
                 {"-selection", "clipboard", "-quiet", "-verbose", "-t", "UTF8_STRING", "-i", path});
    QProcess* process = owner.get();
    m_owners.push_back(std::move(owner));
    return process->waitForStarted() &&
           QTest::qWaitFor(
               [process] {
                   return process->peek(process->bytesAvailable()).contains("Waiting for selection request");
               },
               recordTimeoutMilliseconds) &&
           process->state() == QProcess::Running;
}

bool RobustTavrel::mountOver(const QStringList& arguments, const QString& target) {
    if (!runQuietly(QStringLiteral("mount"), arguments + QStringList{target}))
        return false;
    m_mounts.append(target);
    return true;
}

QSet<QString> RobustTavrel::streamAndKill(int round, int killAfterMilliseconds) {
    bool killed = false;
    const qint64 pid = m_tavrel->processId();
    QTimer::singleShot(killAfterMilliseconds, this, [&] {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        killed = true;
    });
    QSet<QString> seen;
    for (int index = 0; index < streamLength && !killed; ++index) {
        QElapsedTimer interval;
        interval.start();
        m_desktop.copy(streamText(round, index).toUtf8());
        for (const QString& text : history().value_or(QStringList()))
            seen.insert(text);
        // Paced, so that the kill falls at a random point of a steady stream.
        QTest::qWait(std::max<int>(0, streamIntervalMilliseconds - static_cast<int>(interval.elapsed())));
    }
    std::ignore = QTest::qWaitFor([&] { return killed; }, streamLength * streamIntervalMilliseconds);
    m_tavrel->waitForFinished();
    return seen;
}

void RobustTavrel::killedDuringCopiesLeavesWholeHistory() {
    const quint32 seed = qEnvironmentVariableIsSet("TAVREL_ROBUST_SEED")
                             ? qEnvironmentVariable("TAVREL_ROBUST_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    qInfo("SIGKILL moments from seed %u (set TAVREL_ROBUST_SEED to repeat them)", seed);
    QRandomGenerator random(seed);

    QStringList saved;
    for (int round = 0; round < killRounds; ++round) {
        // A killed instance leaves its socket behind: the next start must not take it as running.
        QVERIFY2(startTavrel(), qPrintable(QStringLiteral("Tavrel did not start in round %1").arg(round)));
        const int killAfter = random.bounded(300, streamLength * streamIntervalMilliseconds);
        qInfo("round %d: SIGKILL after %d ms", round, killAfter);
        const QSet<QString> seen = streamAndKill(round, killAfter);

        const std::optional<QStringList> texts = history();
        QVERIFY2(texts || (saved.isEmpty() && !QFile::exists(historyPath())),
                 "history.json does not parse after SIGKILL");
        const QStringList after = texts.value_or(QStringList());
        // Newest first: this round's texts in falling stream order, then what was saved before.
        qsizetype fresh = 0;
        int previousIndex = streamLength;
        for (; fresh < after.size() && streamIndex(after.at(fresh), round) >= 0; ++fresh) {
            const int index = streamIndex(after.at(fresh), round);
            QVERIFY2(index < previousIndex, qPrintable(after.join(QLatin1Char('|'))));
            previousIndex = index;
        }
        QCOMPARE(after.mid(fresh), saved.mid(0, historyCapacity - fresh));
        for (const QString& text : seen) {
            if (streamIndex(text, round) >= 0)
                QVERIFY2(after.contains(text),
                         qPrintable(QStringLiteral("a saved text was lost: %1").arg(text)));
        }
        saved = after;
    }

    QVERIFY(startTavrel());
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("After the last restart")));
    QCOMPARE(history().value_or(QStringList()),
             (QStringList{"After the last restart"} + saved).mid(0, historyCapacity));
}

void RobustTavrel::unwritableDataFolderKeepsHistoryInMemory_data() {
    QTest::addColumn<Unwritable>("failure");
    QTest::newRow("read-only folder") << Unwritable::readOnly;
    QTest::newRow("disk full, no room for a new file") << Unwritable::noRoomForFile;
    QTest::newRow("disk full, no free block") << Unwritable::noFreeBlock;
}

void RobustTavrel::unwritableDataFolderKeepsHistoryInMemory() {
    QFETCH(Unwritable, failure);
    // Room for the folder, the lock, history.json and the filler: with noRoomForFile no new file fits.
    const QString tmpfsOptions = failure == Unwritable::noRoomForFile
                                     ? QStringLiteral("size=64k,nr_inodes=4,mode=0700")
                                     : QStringLiteral("size=64k,mode=0700");
    if (failure != Unwritable::readOnly &&
        !mountOver({"-t", "tmpfs", "-o", tmpfsOptions, "tmpfs"}, dataFolder()))
        CI_SKIP("mounting a small tmpfs is not permitted here");
    QVERIFY(startTavrel());
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Saved before the failure")));
    const QByteArray before = [this] {
        QFile file(historyPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    if (failure == Unwritable::readOnly) {
        // Root ignores permission bits; a read-only mount stops root too.
        if (!mountOver({"--bind", dataFolder()}, dataFolder()) ||
            !runQuietly(QStringLiteral("mount"), {"-o", "remount,bind,ro", dataFolder()}))
            CI_SKIP("a read-only bind mount is not permitted here");
    } else {
        QFile filler(dataFolder() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    QVERIFY(copyAndWaitUntilRead(QStringLiteral("Kept in memory 1")));
    QVERIFY(copyAndWaitUntilRead(QStringLiteral("Kept in memory 2")));

    Desktop::moveTo(popupPointer);
    runTavrel({"--show"});
    const std::optional<Desktop::Window> shown = waitForPopup();
    QVERIFY2(shown, "--show opened no popup");
    // Bottom row first: each row's text differs from what is on the clipboard before its click.
    QVERIFY(copyFromPopupRow(*shown, 2, QStringLiteral("Saved before the failure")));
    QVERIFY(copyFromPopupRow(*shown, 1, QStringLiteral("Kept in memory 1")));
    QVERIFY(copyFromPopupRow(*shown, 0, QStringLiteral("Kept in memory 2")));
    QVERIFY2(isTavrelRunning(), "Tavrel ended when it could not save");

    // Quitting waits for the last save: only then does the file show all that Tavrel wrote.
    runTavrel({"--quit"});
    QVERIFY(m_tavrel->waitForFinished(windowTimeoutMilliseconds));
    QFile file(historyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(history().value_or(QStringList()), QStringList{"Saved before the failure"});
}

void RobustTavrel::garbageSettingsReadAsDefaults_data() {
    QTest::addColumn<QByteArray>("settings");
    QByteArray garbage;
    QRandomGenerator random(7);
    for (int index = 0; index < 4096; ++index)
        garbage.append(static_cast<char>(random.bounded(256)));
    QTest::newRow("garbage bytes") << garbage;
    QTest::newRow("wrong types") << QByteArray("[General]\nhistoryCapacity=abc\nautoPasteEnabled=maybe\n"
                                               "appLanguage=klingon\nkeyboardShortcut=@ByteArray(notjson)\n");
    QTest::newRow("broken syntax") << QByteArray("[General\n=\n\\\nhistoryCapacity=\"10\nkeyboardShortcut=@"
                                                 "ByteArray(\nappLanguage=@Variant(\\0\\0\\0\\x7f\n");
}

void RobustTavrel::garbageSettingsReadAsDefaults() {
    QFETCH(QByteArray, settings);
    QFile file(m_user->filePath(QStringLiteral("config/Tavrel/Tavrel.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(settings), settings.size());
    file.close();

    QVERIFY2(startTavrel(), "Tavrel did not start with this settings file");
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Recorded despite the settings")));
    Desktop::moveTo(popupPointer);
    Desktop::key(QStringLiteral("super+shift+v"));
    QVERIFY2(waitForPopup(), "the default shortcut opened no popup");
    QVERIFY(isTavrelRunning());
}

void RobustTavrel::misbehavingOwnerLeavesTavrelResponsive_data() {
    QTest::addColumn<Owner>("owner");
    QTest::newRow("never answers") << Owner::neverAnswers;
    QTest::newRow("vanishes mid-transfer") << Owner::vanishesMidTransfer;
    QTest::newRow("NUL and invalid UTF-8") << Owner::nulAndInvalidUtf8;
}

void RobustTavrel::misbehavingOwnerLeavesTavrelResponsive() {
    QFETCH(Owner, owner);
    QVERIFY(startTavrel());
    if (owner == Owner::nulAndInvalidUtf8) {
        QVERIFY(m_desktop.copy(QByteArray(brokenText, sizeof(brokenText) - 1)));
    } else {
        const QStringList arguments = owner == Owner::neverAnswers
                                          ? QStringList{"hang"}
                                          : QStringList{"slow-incr", "1000", "4096", "20"};
        QProcess* peer =
            m_desktop.start(m_programs.peer, arguments, QProcessEnvironment::systemEnvironment());
        QVERIFY(peer);
        // Tavrel is caught in its read once the owner has been asked, or has sent a first chunk.
        const QByteArray reading = owner == Owner::neverAnswers ? "asked" : "sent 1";
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += peer->readAllStandardOutput();
                return output.split('\n').contains(reading);
            },
            windowTimeoutMilliseconds));
        if (owner == Owner::vanishesMidTransfer) {
            peer->kill();
            peer->waitForFinished();
        }
    }

    QElapsedTimer shortcut;
    shortcut.start();
    Desktop::moveTo(popupPointer);
    Desktop::key(QStringLiteral("super+shift+v"));
    QVERIFY2(waitForPopup(), "the shortcut opened no popup");
    qInfo("the popup was shown %lld ms after the shortcut", static_cast<long long>(shortcut.elapsed()));
    QVERIFY(isTavrelRunning());
    if (owner == Owner::nulAndInvalidUtf8) {
        // What decodes is kept, NUL included; the history file must still parse.
        QString recorded;
        QVERIFY(QTest::qWaitFor(
            [&] {
                recorded = history().value_or(QStringList()).value(0);
                return !recorded.isEmpty();
            },
            recordTimeoutMilliseconds));
        qInfo("recorded: %s", recorded.toUtf8().toPercentEncoding(" ,").constData());
        QVERIFY(recorded.startsWith(QStringLiteral("before NUL")));
        QVERIFY(recorded.endsWith(QStringLiteral(" end")));
    }

    QVERIFY2(copyAndWaitUntilRecorded(QStringLiteral("Normal copy afterwards")),
             "the next copy was not recorded");
    QVERIFY(isTavrelRunning());
}

void RobustTavrel::hundredMebibyteTextIsRecorded() {
    QVERIFY(startTavrel());
    const QString bigFile = m_user->filePath(QStringLiteral("big.txt"));
    QFile file(bigFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bigText()), bigTextSize);
    file.close();
    QVERIFY(copyFile(bigFile));
    QElapsedTimer recording;
    recording.start();
    const bool recorded = QTest::qWaitFor([this] { return QFileInfo(historyPath()).size() > bigTextSize; },
                                          bigTextRecordTimeoutMilliseconds);
    const qint64 recordMilliseconds = recording.elapsed();
    QVERIFY2(recorded, "the 100 MiB text was not recorded");
    QVERIFY(historyHead().contains("Big text begins here"));
    const qint64 pid = m_tavrel->processId();
    qInfo("100 MiB text: recorded after %lld ms, VmRSS %lld MiB", static_cast<long long>(recordMilliseconds),
          static_cast<long long>(residentBytes(pid) / mebibyte));

    const std::optional<Desktop::Window> icon = trayIcon();
    QVERIFY(icon);
    QElapsedTimer menu;
    menu.start();
    Desktop::click(icon->geometry.center());
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const Desktop::WindowId id : Desktop::windows(pid, tavrelClass, true)) {
                         const std::optional<Desktop::Window> window = Desktop::window(id);
                         if (window && window->isViewable && window->isOverrideRedirect)
                             return true;
                     }
                     return false;
                 },
                 windowTimeoutMilliseconds),
             "the menu did not open");
    qInfo("menu mapped %lld ms after the click (seen by polling the X server)",
          static_cast<long long>(menu.elapsed()));
    Desktop::key(QStringLiteral("Escape"));

    QElapsedTimer show;
    show.start();
    Desktop::moveTo(popupPointer);
    runTavrel({"--show"});
    QVERIFY2(waitForPopup(), "--show opened no popup");
    qInfo("popup mapped %lld ms after --show (start of the second tavrel and polling included)",
          static_cast<long long>(show.elapsed()));
    const qint64 resident = residentBytes(pid);
    qInfo("VmRSS after the menu and the popup: %lld MiB", static_cast<long long>(resident / mebibyte));
    QVERIFY2(resident <= residentLimit, qPrintable(QStringLiteral("VmRSS %1 MiB").arg(resident / mebibyte)));

    QVERIFY(m_desktop.copy("Small copy after the big one"));
    QVERIFY(QTest::qWaitFor([this] { return historyHead().contains("Small copy after the big one"); },
                            recordTimeoutMilliseconds));
    const QStringList texts = history().value_or(QStringList());
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), QStringLiteral("Small copy after the big one"));
    QCOMPARE(static_cast<qint64>(texts.at(1).size()), bigTextSize);
    QVERIFY(isTavrelRunning());
}

namespace {

enum class HostileFile {
    deepNesting,
    linkToHistory,
    linkToUserFile,
    fifo,
    socket,
    linkToDevice,
    secondUnreadable,
    folderDeleted,
    heldByAnother,
    outOfRangeValues,
};

const QByteArray userFile = "My own notes, not a history\n";
const QByteArray earlierHistory = R"([{"text":"Saved before","createdAt":1}])";
// A time beyond the range of a double and an escaped lone surrogate beside a good entry.
const QByteArray outOfRangeHistory =
    R"([{"text":"Fine","createdAt":2},{"text":"Huge time","createdAt":1e400},)"
    R"({"text":"Odd \ud800","createdAt":1}])";
const QByteArray olderUnreadable = "An older unreadable history";
const QByteArray garbage = "Garbage, not JSON";

// A hundred thousand levels in an extra member: more than a reader that recurses survives.
QByteArray depthBomb() {
    constexpr int depth = 100000;
    return R"([{"text":"Deep","createdAt":1,"meta":)" + QByteArray(depth, '[') + QByteArray(depth, ']') +
           "}]";
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeContent(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// stat's word for the kind of file ("fifo", "socket", "symbolic link"), or its permissions ("700").
QString statOf(const QString& format, const QString& path) {
    return QString::fromUtf8(Desktop::run(QStringLiteral("stat"), {"-c", format, path})).trimmed();
}

// Lays out the data folder of the case.
bool prepareHostileFile(HostileFile file, const QString& history, const QString& dotfile) {
    switch (file) {
    case HostileFile::deepNesting:
        return writeContent(history, depthBomb());
    case HostileFile::linkToHistory:
        return writeContent(dotfile, earlierHistory) && QFile::link(dotfile, history);
    case HostileFile::linkToUserFile:
        return writeContent(dotfile, userFile) && QFile::link(dotfile, history);
    case HostileFile::fifo:
        return runQuietly(QStringLiteral("mkfifo"), {"-m", "600", history});
    case HostileFile::socket:
        // The socket stays in the folder after the program that bound it has ended.
        return runQuietly(
            QStringLiteral("python3"),
            {"-c", "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])", history});
    case HostileFile::linkToDevice:
        return QFile::link(QStringLiteral("/dev/zero"), history);
    case HostileFile::secondUnreadable:
        return writeContent(history + QStringLiteral(".unreadable"), olderUnreadable) &&
               writeContent(history, garbage);
    case HostileFile::folderDeleted:
        return true;
    case HostileFile::heldByAnother:
        return writeContent(history, earlierHistory);
    case HostileFile::outOfRangeValues:
        return writeContent(history, outOfRangeHistory);
    }
    return false;
}

} // namespace

void RobustTavrel::hostileHistoryFiles_data() {
    QTest::addColumn<HostileFile>("file");
    // The texts of the history file before the copy; nothing when Tavrel must not save at all.
    QTest::addColumn<std::optional<QStringList>>("saved");
    // Words of the one line Tavrel prints about history.json; none when nothing is due.
    QTest::addColumn<QString>("notice");
    const std::optional<QStringList> inMemory;
    const QString notRegular = QStringLiteral("is not a regular file");
    QTest::newRow("nested 100,000 levels deep") << HostileFile::deepNesting << std::optional(QStringList())
                                                << QStringLiteral("history.json.unreadable ");
    QTest::newRow("link to a history")
        << HostileFile::linkToHistory << std::optional(QStringList{"Saved before"}) << QString();
    QTest::newRow("link to a file of the user's")
        << HostileFile::linkToUserFile << inMemory << QStringLiteral("holds no Tavrel history");
    QTest::newRow("FIFO") << HostileFile::fifo << inMemory << notRegular;
    QTest::newRow("socket") << HostileFile::socket << inMemory << notRegular;
    QTest::newRow("link to an endless device") << HostileFile::linkToDevice << inMemory << notRegular;
    QTest::newRow("second unreadable file") << HostileFile::secondUnreadable << std::optional(QStringList())
                                            << QStringLiteral("history.json.unreadable-2");
    QTest::newRow("data folder deleted while running")
        << HostileFile::folderDeleted << std::optional(QStringList{"Before the folder went"}) << QString();
    QTest::newRow("held by a Tavrel on another display")
        << HostileFile::heldByAnother << inMemory << QStringLiteral("kept by another Tavrel");
    QTest::newRow("time out of range, escaped lone surrogate")
        << HostileFile::outOfRangeValues << std::optional(QStringList{"Fine", "Huge time", "Odd \uFFFD"})
        << QString();
}

void RobustTavrel::hostileHistoryFiles() {
    QFETCH(HostileFile, file);
    QFETCH(std::optional<QStringList>, saved);
    QFETCH(QString, notice);
    const QString historyFile = historyPath();
    const QString dotfile = m_user->filePath(QStringLiteral("dotfiles/tavrel.json"));
    QVERIFY(QDir(m_user->path()).mkpath(QStringLiteral("dotfiles")));
    QVERIFY(prepareHostileFile(file, historyFile, dotfile));
    // A second Tavrel on another display holds the lock as flock(1) does, until its input ends.
    QProcess otherTavrel;
    if (file == HostileFile::heldByAnother) {
        otherTavrel.start(QStringLiteral("flock"), {"--nonblock", historyFile + QStringLiteral(".lock"), "sh",
                                                    "-c", "echo held; exec cat"});
        QVERIFY(otherTavrel.waitForReadyRead(windowTimeoutMilliseconds));
        QCOMPARE(otherTavrel.readAllStandardOutput(), QByteArray("held\n"));
    }

    // Started here rather than by startTavrel() to read what it prints on stderr.
    const QString errors = m_user->filePath(QStringLiteral("stderr.txt"));
    QProcess tavrel;
    tavrel.setProcessEnvironment(userEnvironment());
    tavrel.setStandardErrorFile(errors);
    tavrel.start(m_programs.tavrel, {});
    QVERIFY(tavrel.waitForStarted());
    m_tavrel = &tavrel;
    QVERIFY2(waitUntilStarted(), "Tavrel did not start");

    if (saved) {
        // Away from where init() puts it: a move to where the pointer already is never ends, and the
        // next init() would wait for it.
        Desktop::moveTo(popupPointer);
        if (file == HostileFile::folderDeleted) {
            QVERIFY(copyAndWaitUntilRecorded(saved->first()));
            QVERIFY(QDir(dataFolder()).removeRecursively());
        }
        QVERIFY2(copyAndWaitUntilRecorded(QStringLiteral("Recorded beside a hostile file")),
                 "the copy was not saved");
        QCOMPARE(history().value_or(QStringList()), QStringList{"Recorded beside a hostile file"} + *saved);
    } else {
        // Two copies, and the older one in the popup's second row, prove that both are in memory.
        QVERIFY(copyAndWaitUntilRead(QStringLiteral("Kept in memory 1")));
        QVERIFY(copyAndWaitUntilRead(QStringLiteral("Kept in memory 2")));
        Desktop::moveTo(popupPointer);
        runTavrel({"--show"});
        const std::optional<Desktop::Window> shown = waitForPopup();
        QVERIFY2(shown, "--show opened no popup");
        QVERIFY(copyFromPopupRow(*shown, 1, QStringLiteral("Kept in memory 1")));
    }
    QVERIFY2(isTavrelRunning(), "Tavrel ended");
    // Quitting waits for the last save.
    runTavrel({"--quit"});
    QVERIFY(tavrel.waitForFinished(windowTimeoutMilliseconds));
    m_tavrel = nullptr;
    otherTavrel.closeWriteChannel();
    otherTavrel.waitForFinished();

    if (!saved)
        QVERIFY(!QFile::exists(historyFile + QStringLiteral(".unreadable")));
    if (file == HostileFile::deepNesting)
        QCOMPARE(contentOf(historyFile + QStringLiteral(".unreadable")), depthBomb());
    if (file == HostileFile::linkToHistory || file == HostileFile::linkToUserFile)
        QCOMPARE(QFileInfo(historyFile).symLinkTarget(), dotfile);
    if (file == HostileFile::linkToUserFile)
        QCOMPARE(contentOf(dotfile), userFile);
    if (file == HostileFile::fifo)
        QCOMPARE(statOf(QStringLiteral("%F"), historyFile), QStringLiteral("fifo"));
    if (file == HostileFile::socket)
        QCOMPARE(statOf(QStringLiteral("%F"), historyFile), QStringLiteral("socket"));
    if (file == HostileFile::linkToDevice)
        QCOMPARE(QFileInfo(historyFile).symLinkTarget(), QStringLiteral("/dev/zero"));
    if (file == HostileFile::secondUnreadable) {
        QCOMPARE(contentOf(historyFile + QStringLiteral(".unreadable")), olderUnreadable);
        QCOMPARE(contentOf(historyFile + QStringLiteral(".unreadable-2")), garbage);
    }
    if (file == HostileFile::folderDeleted)
        QCOMPARE(statOf(QStringLiteral("%a"), dataFolder()), QStringLiteral("700"));
    if (file == HostileFile::heldByAnother)
        QCOMPARE(contentOf(historyFile), earlierHistory);

    QStringList told;
    for (const QByteArray& line : contentOf(errors).split('\n')) {
        if (line.startsWith("Tavrel: ") && line.contains("history.json"))
            told.append(QString::fromUtf8(line));
    }
    if (notice.isEmpty()) {
        QCOMPARE(told, QStringList());
    } else {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(notice) && told.first().contains(historyFile),
                 qPrintable(told.first()));
    }
}

namespace {

enum class HostileSettings { nestedShortcut, bareKeyShortcut, nulThenJunk, fifo };
enum class HostileSocket { silentClients, anotherUsersFallbackFolder, runtimePathTooLong };

// Many desktops let a session open no more than this many files at once.
constexpr int desktopFileLimit = 1024;
constexpr int silentClientCount = 1100;
constexpr int quitTimeoutMilliseconds = 10000;

// Connects to the socket as often as asked, says nothing, prints how many connections were made
// and keeps them all open until its standard input closes.
constexpr char silentClients[] = R"(
import resource, signal, socket, sys
signal.alarm(60)
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
clients = []
for _ in range(int(sys.argv[2])):
    client = socket.socket(socket.AF_UNIX)
    try:
        client.connect(sys.argv[1])
        clients.append(client)
    except OSError:
        client.close()
print(len(clients), flush=True)
signal.alarm(0)
sys.stdin.read()
)";

// Tavrel through a shell that sends its stderr to the log and allows a desktop's number of open
// files; exec keeps the process id, by which Tavrel's windows are found.
QStringList shellArgumentsForTavrel(const QString& tavrel, const QString& log) {
    return {QStringLiteral("-c"),
            QStringLiteral("ulimit -Sn %1 && exec \"$0\" 2>\"$1\"").arg(desktopFileLimit), tavrel, log};
}

// The lines of the log that Tavrel writes for the user.
QStringList toldLines(const QString& log) {
    QStringList told;
    for (const QString& line : QString::fromUtf8(contentOf(log)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Tavrel: ")))
            told.append(line);
    }
    return told;
}

// The next test's init moves the pointer to (5, 5), which never ends when it is there already.
void leavePointerAwayFromInitsPlace() {
    Desktop::moveTo(popupPointer);
}

// The socket and lock files of a Tavrel in this folder.
QStringList tavrelFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("tavrel-*")}, QDir::AllEntries | QDir::System);
}

// Waits while the event loop turns: Tavrel may need an answer from this process on the X server.
bool endsInTime(const QProcess& process) {
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, quitTimeoutMilliseconds);
}

struct Finished {
    int exitCode = -1;
    QByteArray output;
};

// Runs Tavrel with these arguments to its end, as from a terminal; no exit code after a hang.
Finished runToEnd(const QString& tavrel, const QStringList& arguments,
                  const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tavrel, arguments);
    if (!endsInTime(process)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

} // namespace

void RobustTavrel::hostileSettings_data() {
    QTest::addColumn<HostileSettings>("hostile");
    QTest::addColumn<QString>("told");
    const QString undecodable = QStringLiteral("the keyboardShortcut setting in %1 does not decode; "
                                               "Shift-Super-V is used instead");
    QTest::newRow("shortcut nested a million deep") << HostileSettings::nestedShortcut << undecodable;
    QTest::newRow("bare Space as the shortcut")
        << HostileSettings::bareKeyShortcut
        << QStringLiteral("the keyboardShortcut setting in %1 has neither Super, Alt nor Control; "
                          "Shift-Super-V is used instead");
    QTest::newRow("shortcut, NUL, junk") << HostileSettings::nulThenJunk << undecodable;
    QTest::newRow("Tavrel.conf is a FIFO")
        << HostileSettings::fifo
        << QStringLiteral("%1 is not a regular file; the default settings are used and no change is saved");
}

void RobustTavrel::hostileSettings() {
    QFETCH(HostileSettings, hostile);
    QFETCH(QString, told);
    const QString conf = m_user->filePath(QStringLiteral("config/Tavrel/Tavrel.conf"));
    const QString log = m_user->filePath(QStringLiteral("tavrel.log"));
    if (hostile == HostileSettings::fifo) {
        QVERIFY(runQuietly(QStringLiteral("mkfifo"), {conf}));
    } else {
        // As QSettings writes data. Before the NUL stands Control-Alt-Space, which a reader that
        // stopped at the NUL would register.
        const QByteArray stored =
            hostile == HostileSettings::nestedShortcut
                ? "@ByteArray(" + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + ")"
            : hostile == HostileSettings::bareKeyShortcut
                ? QByteArray(
                      R"ini("@ByteArray({\"keyCode\":49,\"carbonModifiers\":0,\"keyEquivalent\":\"Space\"})")ini")
                : QByteArray(
                      R"ini("@ByteArray({\"keyCode\":49,\"carbonModifiers\":6144,\"keyEquivalent\":\"Space\"}\0junk)")ini");
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nkeyboardShortcut=" + stored + "\n");
    }
    const QString typeBefore = statOf(QStringLiteral("%F"), conf);
    const QByteArray contentBefore = hostile == HostileSettings::fifo ? QByteArray() : contentOf(conf);

    m_tavrel = m_desktop.start(QStringLiteral("/bin/sh"), shellArgumentsForTavrel(m_programs.tavrel, log),
                               userEnvironment());
    QVERIFY(m_tavrel);
    QVERIFY2(waitUntilStarted(), "Tavrel did not start");
    // The shortcut is registered after the icon is shown, and reading such a setting takes a
    // while; Tavrel records copies only from then on.
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Recorded once the shortcut is in place")));
    Desktop::moveTo(popupPointer);
    Desktop::key(QStringLiteral("super+shift+v"));
    QVERIFY2(waitForPopup(), "the default shortcut opened no popup");
    QCOMPARE(toldLines(log), QStringList{QStringLiteral("Tavrel: ") + told.arg(conf)});

    m_tavrel->terminate();
    QVERIFY(endsInTime(*m_tavrel));
    QCOMPARE(statOf(QStringLiteral("%F"), conf), typeBefore);
    if (hostile != HostileSettings::fifo)
        QVERIFY2(contentOf(conf) == contentBefore, "the stored settings were rewritten");
}

void RobustTavrel::hostileSocket_data() {
    QTest::addColumn<HostileSocket>("hostile");
    QTest::newRow("1,100 silent clients") << HostileSocket::silentClients;
    QTest::newRow("fallback folder made by another user") << HostileSocket::anotherUsersFallbackFolder;
    QTest::newRow("runtime folder too long a path for a socket") << HostileSocket::runtimePathTooLong;
}

void RobustTavrel::hostileSocket() {
    QFETCH(HostileSocket, hostile);
    leavePointerAwayFromInitsPlace();
    const QString log = m_user->filePath(QStringLiteral("tavrel.log"));
    const QString temporary = m_user->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temporary));
    const QString fallback = temporary + QStringLiteral("/tavrel-") +
                             QString::fromLatin1(Desktop::run(QStringLiteral("id"), {"-u"}).trimmed());
    QProcessEnvironment environment = userEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    QString socketFolder = m_user->filePath(QStringLiteral("runtime"));

    if (hostile == HostileSocket::anotherUsersFallbackFolder) {
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (!runQuietly(QStringLiteral("chown"), {"nobody", fallback}))
            CI_SKIP("giving a folder to another user needs root");
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // Neither a start nor a second one may run beside a socket that another user controls.
        for (int start = 0; start < 2; ++start) {
            const Finished refused = runToEnd(m_programs.tavrel, {}, environment);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.output.contains("Tavrel: " + QFile::encodeName(fallback) +
                                             " belongs to another user or others can reach it"),
                     refused.output.constData());
        }
        QCOMPARE(
            QDir(fallback).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        return;
    }
    if (hostile == HostileSocket::runtimePathTooLong) {
        const QString runtime = m_user->filePath(QString(100, QLatin1Char('r')));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        socketFolder = fallback;
    }

    m_tavrel = m_desktop.start(QStringLiteral("/bin/sh"), shellArgumentsForTavrel(m_programs.tavrel, log),
                               environment);
    QVERIFY(m_tavrel);
    QVERIFY2(waitUntilStarted(), "Tavrel did not start");
    const QStringList files = tavrelFiles(socketFolder);
    QCOMPARE(files.size(), 2);
    if (hostile == HostileSocket::silentClients) {
        const QString socket =
            socketFolder + QLatin1Char('/') + files.filter(QStringLiteral(".socket")).value(0);
        QProcess* clients = m_desktop.start(
            QStringLiteral("/usr/bin/python3"),
            {"-c", QString::fromLatin1(silentClients), socket, QString::number(silentClientCount)},
            QProcessEnvironment::systemEnvironment());
        QVERIFY(clients);
        QVERIFY2(QTest::qWaitFor([clients] { return clients->canReadLine(); }, 60000),
                 "the silent clients did not finish connecting");
        qInfo("%s silent clients connected", clients->readLine().trimmed().constData());
    } else {
        const Finished second = runToEnd(m_programs.tavrel, {}, environment);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.output.contains("Tavrel is already running"), second.output.constData());
    }

    const Finished quit = runToEnd(m_programs.tavrel, {"--quit"}, environment);
    QVERIFY2(quit.exitCode == 0, quit.output.constData());
    QVERIFY2(endsInTime(*m_tavrel), "--quit did not end Tavrel");
    QCOMPARE(m_tavrel->exitCode(), 0);
    QCOMPARE(tavrelFiles(socketFolder), QStringList());
}

void RobustTavrel::signalsQuitCleanly_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void RobustTavrel::signalsQuitCleanly() {
    QFETCH(int, signalNumber);
    leavePointerAwayFromInitsPlace();
    const QString runtime = m_user->filePath(QStringLiteral("runtime"));
    QVERIFY(startTavrel());
    QCOMPARE(tavrelFiles(runtime).size(), 2);
    for (int index = 0; index < 3; ++index)
        QVERIFY(m_desktop.copy(QStringLiteral("Copied before the signal %1").arg(index).toUtf8()));
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("The last copy before the signal")));

    ::kill(static_cast<pid_t>(m_tavrel->processId()), signalNumber);
    QVERIFY2(endsInTime(*m_tavrel), "Tavrel did not quit");
    // The same end as the Quit menu item: a normal exit with status 0.
    QCOMPARE(m_tavrel->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_tavrel->exitCode(), 0);
    QCOMPARE(tavrelFiles(runtime), QStringList());
    QCOMPARE(history().value_or(QStringList()).value(0), QStringLiteral("The last copy before the signal"));
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Programs programs;
    const QStringList testArguments =
        Desktop::takeOptions(QApplication::arguments(), {{QStringLiteral("--tavrel"), &programs.tavrel},
                                                         {QStringLiteral("--peer"), &programs.peer}});
    if (programs.tavrel.isEmpty() || programs.peer.isEmpty()) {
        std::fputs("usage: RobustTavrel --tavrel PROGRAM --peer PROGRAM [QTest options]\n", stderr);
        return 2;
    }
    RobustTavrel test(programs);
    return QTest::qExec(&test, testArguments);
}

#include "RobustTavrel.moc"
