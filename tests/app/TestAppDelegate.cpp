/*
 * Runs a real AppDelegate against fake platform services and checks what it records, saves, shows
 * and pastes. Each test starts from a fresh temporary directory, settings store and fake platform;
 * launch or makeDelegate then creates the delegate, so settings that matter at start are changed
 * before that call. The fakes and the delegate's signals write into one event log, which lets a
 * test compare the order of steps across services. Much of the delegate's work is queued, so tests
 * turn the event loop before they look at the outcome.
 */
#include "app/AppDelegate.h"

#include "StderrCapture.h"
#include "model/DefaultsStore.h"
#include "model/HistoryCodec.h"
#include "model/Preferences.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeBeeper.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeMouseMonitor.h"
#include "platform/fake/FakePasteKeystroke.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeWorkspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

// The fixture's members are shared by the helpers and the test slots. Qt Test calls init and
// cleanup around each test function and each data row, so no state passes from one to the next.
class TestAppDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void constructionLoadsTheHistoryAndSkipsTheClipboardAtStart();
    void launchingRegistersTheHotKeyBuildsTheMenuAndStartsPolling();
    void eachTimerFiringQueuesOneTick();
    void aDesktopThatTellsOfChangesIsNotPolled();

    void idleTickReadsOnlyTheCount();
    void nonTextChangeIsConsumedWithoutRebuilding();
    void blankTextRebuildsWithoutRecording();
    void onlyTheLastOfTwoCopiesWithinOneTickIsRecorded();
    void sameTextCopiedTwiceCountsTwice();
    void ignoreMarkSkipsTheNextEqualCopyOnce();
    void ignoreMarkIsReplacedAndComparedCanonically();
    void copyWhilePopupIsShownRebuildsIt();
    void aNewerCopyDuringASlowReadWins();
    void aReadOverTakenByTavrelsOwnWriteRecordsNothing();

    void startUpTakesTheFrontmostOtherApplication_data();
    void startUpTakesTheFrontmostOtherApplication();
    void activationsAreFollowedOnALaterTurn();
    void openingTheMenuFixesTheTarget();

    void roadOfACopiedText();
    void roadOfARecall();

    void pasteFollowsTheSettingUnlessForced_data();
    void pasteFollowsTheSettingUnlessForced();
    void pasteTargetIsFixedWhenPasting();
    void withoutTargetAppThePasteGoesToTheLastActiveOne();
    void withoutPermissionThePasteBeepsOnce();
    void copyWithoutRecordingLeavesTheHistoryAlone();
    void pasteLeavesTheIgnoreMarkAlone();
    void requestingPermissionAsksThePlatform();

    void popupCloseMonitorLivesWhileThePopupIsShown();
    void anotherWindowTakingTheFocusClosesThePopupWhereClicksGoUnseen_data();
    void anotherWindowTakingTheFocusClosesThePopupWhereClicksGoUnseen();
    void popupShowsWhenTheMonitorIsRefused();
    void menuActionsRebuildMenuThenPopup();
    void languageChoiceTakesOnlyKnownValues();

    void queuedWorkDoesNothingOnceTheControllerIsGone();
    void withoutATrayTheUserIsToldOnceHowToReachTavrel();

private:
    // Constructs the delegate without starting it; launch also calls
    // applicationDidFinishLaunching.
    AppDelegate& makeDelegate();
    AppDelegate& launch();
    QStringList texts() const;
    QStringList uiEvents() const { return m_platform->log().eventsStartingWith(QStringLiteral("ui ")); }
    QStringList events() const { return m_platform->log().events(); }
    void bringToFront(const std::weak_ptr<FakeApplication>& application);
    // Presses the key of the shortcut registered last, even once it is released.
    void pressHotKey();
    // Waits until the automatic pastes scheduled so far, this many since the launch, have ended.
    void waitForScheduledPastes(int pastes);
    // One tick, and the answer of the read it started.
    static void tickAndRead(AppDelegate& delegate);
    // The history file as written once every save has finished.
    std::optional<QList<ClipboardEntry>> savedEntries() const;

    FakePasteboard& pasteboard() { return m_platform->pasteboard(); }
    FakeWorkspace& workspace() { return m_platform->workspace(); }

    // Members are destroyed in reverse order, so the delegate goes before the platform, the
    // defaults and the directory it works with.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QSignalSpy> m_pastesEnded;
    // Weak pointers, so that the fixture does not keep an application alive after the workspace
    // has let it quit.
    std::weak_ptr<FakeApplication> m_editor;
    std::weak_ptr<FakeApplication> m_browser;
    std::weak_ptr<FakeApplication> m_tavrel;
    // The fake clock, moved forward by one at each reading.
    double m_now = 1000;
};

void TestAppDelegate::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    m_platform = std::make_unique<FakePlatform>();
    m_editor = workspace().launch(501, QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    m_browser = workspace().launch(502, QStringLiteral("org.example.browser"), QStringLiteral("Browser"));
    m_tavrel = workspace().launchTavrel();
    // The fixture object is shared by the whole run, so the clock has to be set back by hand.
    m_now = 1000;
}

void TestAppDelegate::cleanup() {
    // The order matters: the spy watches an object reached through the delegate, the delegate uses
    // the platform and the defaults, and the directory holds the files they write.
    m_pastesEnded.reset();
    m_delegate.reset();
    m_platform.reset();
    m_defaults.reset();
    m_dir.reset();
}

AppDelegate& TestAppDelegate::makeDelegate() {
    FakeEventLog& log = m_platform->log();
    // The last two arguments replace time. The clock returns 1001, 1002 and so on, so a later
    // entry has a strictly later time. The delay function logs the duration asked for and runs the
    // work on a later turn without really waiting.
    m_delegate = std::make_unique<AppDelegate>(
        m_platform->platform(), *m_defaults, m_dir->filePath(QStringLiteral("history")),
        [this] { return ++m_now; },
        [&log](std::chrono::milliseconds duration, std::function<void()> work) {
            log.record(QStringLiteral("wait %1").arg(duration.count()));
            QTimer::singleShot(0, std::move(work));
        });
    // The lambda keeps only the pointer to the event name, so callers must pass string literals.
    const auto record = [&log](const char* event) {
        return [&log, event] { log.record(QLatin1String(event)); };
    };
    AppDelegate* delegate = m_delegate.get();
    // The spy is created with the delegate, so its count covers every paste finished since then.
    m_pastesEnded = std::make_unique<QSignalSpy>(&delegate->autoPaster(), &AutoPaster::pasteFinished);
    // Connected before the launch, because the first menu refresh is emitted during it and tests
    // expect it in the log.
    connect(delegate, &AppDelegate::menuRefreshed, this, record("ui refreshMenu"));
    connect(delegate, &AppDelegate::menuClosed, this, record("ui closeMenu"));
    connect(delegate, &AppDelegate::popupShown, this, record("ui showHistoryPopup"));
    connect(delegate, &AppDelegate::popupClosed, this, record("ui closePopup"));
    connect(delegate, &AppDelegate::languageChanged, this, record("ui languageChanged"));
    return *m_delegate;
}

// Leaves the hot key registration and one menu refresh in the log; tests that compare the log from
// a later point clear it first.
AppDelegate& TestAppDelegate::launch() {
    AppDelegate& delegate = makeDelegate();
    delegate.applicationDidFinishLaunching();
    return delegate;
}

// The newest entry comes first, as in the store.
QStringList TestAppDelegate::texts() const {
    QStringList texts;
    for (const ClipboardEntry& entry : m_delegate->store().entries())
        texts.append(entry.text);
    return texts;
}

// The delegate handles an activation on a later turn, so the events are processed here. Tests that
// want it still pending call the workspace directly.
void TestAppDelegate::bringToFront(const std::weak_ptr<FakeApplication>& application) {
    workspace().bringToFront(application);
    QCoreApplication::processEvents();
}

void TestAppDelegate::pressHotKey() {
    const std::optional<HotKeyService::Registration> registration = m_platform->hotKeys().lastRegistration();
    // A failed check returns from this helper only: the test is marked as failed, but its body
    // goes on.
    QVERIFY(registration);
    m_platform->hotKeys().press(*registration);
}

// The count is a total since the launch, not since the previous call. Passing 0 is useful too: the
// wait gives an unwanted paste the time to show up before the count is compared.
void TestAppDelegate::waitForScheduledPastes(int pastes) {
    // Timers of equal length fire in the order they were started.
    bool passed = false;
    QTimer::singleShot(AutoPaster::pasteDelay, this, [&passed] { passed = true; });
    QTRY_VERIFY(passed);
    // Once the delegate is gone only the waiting matters, and the number passed in is not
    // compared.
    if (m_delegate)
        QTRY_COMPARE(m_pastesEnded->count(), pastes);
}

// The tick only starts a read; its answer arrives while events are processed, unless the fake
// pasteboard is told to hold it.
void TestAppDelegate::tickAndRead(AppDelegate& delegate) {
    delegate.tick();
    QCoreApplication::processEvents();
}

std::optional<QList<ClipboardEntry>> TestAppDelegate::savedEntries() const {
    // Without this wait the file could be read before a pending save has reached it.
    m_delegate->store().waitForSaves();
    QFile file(m_delegate->store().fileURL());
    // A file that cannot be opened gives no value, which tells "never saved" apart from a saved
    // empty list.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return HistoryCodec::decode(file.readAll());
}

void TestAppDelegate::constructionLoadsTheHistoryAndSkipsTheClipboardAtStart() {
    // The history file must exist before the delegate does, so the test makes its directory
    // itself.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("history"))));
    QFile file(m_dir->filePath(QStringLiteral("history/history.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"text":"old","createdAt":1.5}])");
    file.close();
    // Copied before construction, so the delegate has to take this state of the clipboard as
    // already seen.
    pasteboard().copyText(QStringLiteral("on the clipboard at start"));

    // Uses makeDelegate to look between the two stages: the history is loaded, but no timer runs
    // and no hot key is registered.
    AppDelegate& delegate = makeDelegate();
    QCOMPARE(texts(), QStringList({"old"}));
    QVERIFY(!delegate.timer().isActive());
    QVERIFY(m_platform->hotKeys().registrations().isEmpty());

    delegate.applicationDidFinishLaunching();
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"old"}));
    // No reads at all: the text present at the start is passed over by its change count, not read
    // and then dropped.
    QCOMPARE(pasteboard().stringReads(), 0);

    pasteboard().copyText(QStringLiteral("first"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"first", "old"}));
}

void TestAppDelegate::launchingRegistersTheHotKeyBuildsTheMenuAndStartsPolling() {
    AppDelegate& delegate = launch();
    // The comparison is exact, so the hot key must be registered before the menu is built, with
    // nothing else logged.
    QCOMPARE(events(), QStringList({"registerHotKey 9 0x0300", "ui refreshMenu"}));
    QVERIFY(delegate.shortcutController());
    QCOMPARE(m_platform->hotKeys().handlerCount(), 1);
    QVERIFY(!delegate.timer().isSingleShot());
    QVERIFY(delegate.timer().isActive());
    // No window opens at start, and no permission is asked for.
    QCoreApplication::processEvents();
    // Hidden top-level widgets may exist already, so visibility is checked rather than an empty
    // list.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());
    QCOMPARE(m_platform->accessibility().trustRequests(), 0);
}

void TestAppDelegate::eachTimerFiringQueuesOneTick() {
    AppDelegate& delegate = launch();
    pasteboard().copyText(QStringLiteral("a"));
    // Connected after the controller's own slot: the tick must not have run inside the firing.
    QList<int> entriesDuringFirings;
    // Slots run in the order they were connected, so this one sees the store after the
    // controller's slot has returned but before the queued tick.
    connect(&delegate.timer(), &QTimer::timeout, this,
            [&] { entriesDuringFirings.append(int(delegate.store().entries().size())); });
    QTRY_COMPARE(texts(), QStringList({"a"}));
    // The timer may fire again before the text shows up, so only the first size has a certain
    // value.
    QCOMPARE(entriesDuringFirings.first(), 0);
}

void TestAppDelegate::aDesktopThatTellsOfChangesIsNotPolled() {
    // Set before the launch, which decides whether the polling timer is started.
    pasteboard().setTellsOfChanges(true);
    AppDelegate& delegate = launch();
    QVERIFY(!delegate.timer().isActive());
    pasteboard().copyText(QStringLiteral("a"));
    // Queued, not run inside the notification.
    QVERIFY(texts().isEmpty());
    QTRY_COMPARE(texts(), QStringList({"a"}));

    // A burst right after is looked at once, when the polling timer would have looked.
    pasteboard().copyText(QStringLiteral("b"));
    // Both copies fall into the pause after "a" was read, so neither is looked at yet.
    pasteboard().copyText(QStringLiteral("c"));
    QCoreApplication::processEvents();
    QCOMPARE(texts(), QStringList({"a"}));
    QTRY_COMPARE(texts(), QStringList({"c", "a"}));
    // One read for "a" and one for "c"; "b" was replaced before anyone asked for it.
    QCOMPARE(pasteboard().stringReads(), 2);
}

void TestAppDelegate::idleTickReadsOnlyTheCount() {
    AppDelegate& delegate = launch();
    m_platform->log().clear();
    // Nothing was copied since the launch, so the change count stays the same and each tick must
    // stop there.
    for (int i = 0; i < 3; ++i)
        tickAndRead(delegate);
    QCOMPARE(pasteboard().stringReads(), 0);
    QVERIFY(events().isEmpty());
}

void TestAppDelegate::nonTextChangeIsConsumedWithoutRebuilding() {
    AppDelegate& delegate = launch();
    m_platform->log().clear();
    pasteboard().copyNonText();
    tickAndRead(delegate);
    tickAndRead(delegate);
    // The first tick reads once and finds no text, but still takes the change as seen, so the
    // second tick does not read again.
    QCOMPARE(pasteboard().stringReads(), 1);
    QVERIFY(texts().isEmpty());
    QVERIFY(uiEvents().isEmpty());

    // A text copied afterwards must still come through, with exactly one menu refresh.
    pasteboard().copyText(QStringLiteral("a"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"a"}));
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu"}));
}

void TestAppDelegate::blankTextRebuildsWithoutRecording() {
    AppDelegate& delegate = launch();
    // With the popup open, a rebuild shows up in the log as two events, menu first.
    delegate.showHistoryPopup();
    m_platform->log().clear();
    pasteboard().copyText(QStringLiteral(" \n\t "));
    tickAndRead(delegate);
    QVERIFY(texts().isEmpty());
    delegate.store().waitForSaves();
    // The history file was never created, so blank text does not even cause a save. Waiting for
    // the saves first is what gives this check its meaning.
    QVERIFY(!QFile::exists(delegate.store().fileURL()));
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu", "ui showHistoryPopup"}));
}

void TestAppDelegate::onlyTheLastOfTwoCopiesWithinOneTickIsRecorded() {
    AppDelegate& delegate = launch();
    // The second copy replaces the first before the tick, so the first text can no longer be read.
    pasteboard().copyText(QStringLiteral("a"));
    pasteboard().copyText(QStringLiteral("b"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"b"}));
}

void TestAppDelegate::sameTextCopiedTwiceCountsTwice() {
    AppDelegate& delegate = launch();
    pasteboard().copyText(QStringLiteral("a"));
    tickAndRead(delegate);
    // Kept to show that the repeat moves the entry's time forward although the number of entries
    // stays at one.
    const double firstTime = delegate.store().entries().first().createdAt;
    pasteboard().copyText(QStringLiteral("a"));
    tickAndRead(delegate);

    QCOMPARE(texts(), QStringList({"a"}));
    const double secondTime = delegate.store().entries().first().createdAt;
    QVERIFY(secondTime > firstTime);
    // One refresh comes from the launch and one from each of the two copies.
    QCOMPARE(uiEvents().count(QStringLiteral("ui refreshMenu")), 3);
    // The repeat has to reach the file as well, as a single entry with the later time.
    const std::optional<QList<ClipboardEntry>> saved = savedEntries();
    QVERIFY(saved);
    QCOMPARE(saved->size(), 1);
    QCOMPARE(saved->first().createdAt, secondTime);
}

void TestAppDelegate::ignoreMarkSkipsTheNextEqualCopyOnce() {
    AppDelegate& delegate = launch();
    // Leaves the history as W, X, so recording X again would visibly move it to the front.
    for (const QString& text : QStringList{"X", "W"}) {
        pasteboard().copyText(text);
        tickAndRead(delegate);
    }
    const QList<ClipboardEntry> before = delegate.store().entries();
    m_platform->log().clear();

    delegate.copyTextWithoutRecording(QStringLiteral("X"));
    QCOMPARE(pasteboard().text(), QStringLiteral("X"));
    tickAndRead(delegate);
    // The tick after Tavrel's own write changes nothing, and it does not use up the mark either:
    // the mark is still needed further down.
    QCOMPARE(delegate.store().entries(), before);

    // Other texts and non-text content leave the mark in place.
    pasteboard().copyText(QStringLiteral("Y"));
    tickAndRead(delegate);
    pasteboard().copyNonText();
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"Y", "W", "X"}));
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu"}));

    // This is the copy the mark was waiting for. X keeps its old place and time, and the menu is
    // not refreshed again.
    pasteboard().copyText(QStringLiteral("X"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"Y", "W", "X"}));
    QCOMPARE(delegate.store().entries().last(), before.last());
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu"}));

    // The mark is used up now, so the same text is recorded and moves from last place to first.
    pasteboard().copyText(QStringLiteral("X"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"X", "Y", "W"}));
}

void TestAppDelegate::ignoreMarkIsReplacedAndComparedCanonically() {
    AppDelegate& delegate = launch();
    // The same word in two spellings: é as the single character U+00E9, and e followed by the
    // combining accent U+0301.
    const QString precomposed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");

    delegate.copyTextWithoutRecording(precomposed);
    // Replaces the mark for the first text, so the accented word is recorded below and the copy of
    // Z is the one skipped.
    delegate.copyTextWithoutRecording(QStringLiteral("Z"));
    pasteboard().copyText(decomposed);
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({decomposed}));
    pasteboard().copyText(QStringLiteral("Z"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({decomposed}));

    delegate.copyTextWithoutRecording(precomposed);
    pasteboard().copyText(QStringLiteral("other"));
    tickAndRead(delegate);
    pasteboard().copyText(decomposed);
    tickAndRead(delegate);
    // The mark was set with one spelling and matched by the other. Had the copy been recorded, the
    // word would have moved ahead of "other".
    QCOMPARE(texts(), QStringList({"other", decomposed}));
}

void TestAppDelegate::copyWhilePopupIsShownRebuildsIt() {
    AppDelegate& delegate = launch();
    delegate.showHistoryPopup();
    // Cleared after the popup was opened, so that opening it is not mistaken for the rebuild.
    m_platform->log().clear();
    pasteboard().copyText(QStringLiteral("a"));
    tickAndRead(delegate);
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu", "ui showHistoryPopup"}));

    // With the popup closed, a copy refreshes the menu only and must not bring the popup back.
    delegate.closePopup();
    m_platform->log().clear();
    pasteboard().copyText(QStringLiteral("b"));
    tickAndRead(delegate);
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu"}));
}

void TestAppDelegate::aNewerCopyDuringASlowReadWins() {
    AppDelegate& delegate = launch();
    // From here on the fake leaves a read unanswered until releaseRead is called.
    pasteboard().setHoldsReads(true);
    pasteboard().copyText(QStringLiteral("older"));
    tickAndRead(delegate);
    // The owner of the older copy is still sending it when the newer copy replaces it.
    pasteboard().copyText(QStringLiteral("newer"));
    tickAndRead(delegate);
    pasteboard().releaseRead();
    QCoreApplication::processEvents();
    QCOMPARE(texts(), QStringList({"newer"}));
    // Both copies led to a read, yet only the newer text was recorded.
    QCOMPARE(pasteboard().stringReads(), 2);
}

void TestAppDelegate::aReadOverTakenByTavrelsOwnWriteRecordsNothing() {
    // With automatic pasting off, pasteText writes to the clipboard and records the text, but
    // schedules no paste.
    m_defaults->setBool(false, Preferences::autoPasteEnabled.key);
    AppDelegate& delegate = launch();
    pasteboard().setHoldsReads(true);
    pasteboard().copyText(QStringLiteral("copied"));
    tickAndRead(delegate);
    // Written while the read of "copied" is still unanswered, so that answer no longer matches
    // what the clipboard holds.
    delegate.pasteText(QStringLiteral("pasted"), false);
    pasteboard().releaseRead();
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"pasted"}));
    // The only read is the one started for "copied"; the later tick does not read Tavrel's own
    // write back.
    QCOMPARE(pasteboard().stringReads(), 1);
}

void TestAppDelegate::startUpTakesTheFrontmostOtherApplication_data() {
    // Names stand for the applications because Qt Test builds the rows before init runs, when the
    // fake applications do not exist yet.
    QTest::addColumn<QString>("frontmost");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("another application") << "editor" << true;
    QTest::newRow("Tavrel itself") << "tavrel" << false;
    QTest::newRow("nothing in front") << "" << false;
}

void TestAppDelegate::startUpTakesTheFrontmostOtherApplication() {
    QFETCH(QString, frontmost);
    QFETCH(bool, remembered);
    // The frontmost application is set before the launch, since the test is about what the
    // delegate finds at start. The third row sets none.
    if (frontmost == QLatin1String("editor"))
        workspace().setFrontmost(m_editor);
    else if (frontmost == QLatin1String("tavrel"))
        workspace().setFrontmost(m_tavrel);

    AppDelegate& delegate = launch();
    QCOMPARE(delegate.lastActiveApp(), remembered ? m_editor.lock() : nullptr);
    // Starting up only remembers the application; a target is fixed later, for example when the
    // menu opens.
    QCOMPARE(delegate.targetApp(), nullptr);
}

void TestAppDelegate::activationsAreFollowedOnALaterTurn() {
    AppDelegate& delegate = launch();
    // Calls the workspace directly, without processing events, to see that nothing changes within
    // the notification itself.
    workspace().bringToFront(m_editor);
    QCOMPARE(delegate.lastActiveApp(), nullptr);
    QTRY_COMPARE(delegate.lastActiveApp(), m_editor.lock());

    // Tavrel's own windows, a notification without an application, and one that quit before its
    // turn came all leave the last active application alone.
    bringToFront(m_tavrel);
    workspace().notifyActivationWithoutApplication();
    workspace().bringToFront(m_browser);
    // The browser quits while its activation is still queued, so there is no application left to
    // remember when its turn comes.
    workspace().quit(m_browser);
    QCoreApplication::processEvents();
    QCOMPARE(delegate.lastActiveApp(), m_editor.lock());

    // The same rule holds for direct calls: neither null nor Tavrel itself replaces the remembered
    // application.
    delegate.updateLastActiveApp(nullptr);
    delegate.updateLastActiveApp(m_tavrel.lock());
    QCOMPARE(delegate.lastActiveApp(), m_editor.lock());

    // Held weakly: once the application is gone, the field reads as empty.
    workspace().quit(m_editor);
    QCOMPARE(delegate.lastActiveApp(), nullptr);
}

void TestAppDelegate::openingTheMenuFixesTheTarget() {
    AppDelegate& delegate = launch();
    bringToFront(m_editor);
    workspace().setFrontmost(m_tavrel);
    m_platform->log().clear();
    // Tavrel itself is in front now, so the target has to come from the last active application,
    // the editor.
    delegate.menuWillOpen();
    QCOMPARE(delegate.targetApp(), m_editor.lock());

    // No event is processed before the menu opens, so menuWillOpen has to ask for the frontmost
    // application itself.
    workspace().setFrontmost(m_browser);
    delegate.menuWillOpen();
    QCOMPARE(delegate.lastActiveApp(), m_browser.lock());
    QCOMPARE(delegate.targetApp(), m_browser.lock());
    // Opening shows the menu as last built.
    QVERIFY(uiEvents().isEmpty());
}

void TestAppDelegate::roadOfACopiedText() {
    AppDelegate& delegate = launch();
    m_platform->log().clear();
    pasteboard().copyText(QStringLiteral("hello"));
    // No tick is called by hand: the running timer has to find the copy.
    QTRY_COMPARE(texts(), QStringList({"hello"}));
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu"}));

    const std::optional<QList<ClipboardEntry>> saved = savedEntries();
    QVERIFY(saved);
    QCOMPARE(*saved, delegate.store().entries());
}

void TestAppDelegate::roadOfARecall() {
    AppDelegate& delegate = launch();
    // Two copies, so that "hello" is the older entry and its recall changes the order.
    pasteboard().copyText(QStringLiteral("hello"));
    tickAndRead(delegate);
    pasteboard().copyText(QStringLiteral("newer"));
    tickAndRead(delegate);
    bringToFront(m_editor);
    // Lets the paste end with the text set directly in the focused field, which the log shows as
    // setSelectedText.
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    m_platform->log().clear();

    pressHotKey();
    // The key press only queues the popup, so it is not visible within the same turn.
    QVERIFY(!delegate.isPopupVisible());
    QTRY_VERIFY(delegate.isPopupVisible());
    QCOMPARE(delegate.targetApp(), m_editor.lock());
    QCOMPARE(m_platform->mouseMonitor().monitorCount(), 1);

    // A row's paste button: the popup closes, then the paste.
    QElapsedTimer sincePaste;
    delegate.closePopup();
    // Started before the paste is requested, so the time measured is never shorter than the delay
    // itself.
    sincePaste.start();
    delegate.pasteText(QStringLiteral("hello"), true);
    QCOMPARE(pasteboard().text(), QStringLiteral("hello"));
    // The recalled text moves to the front at once, before the paste itself has started.
    QCOMPARE(texts(), QStringList({"hello", "newer"}));
    QVERIFY(!events().contains(QStringLiteral("activate Editor")));
    // A tick during the delay must not take Tavrel's own write for a new copy; the final log
    // therefore has only one menu refresh.
    tickAndRead(delegate);

    QTRY_VERIFY(events().contains(QStringLiteral("setSelectedText hello")));
    QVERIFY(sincePaste.elapsed() >= AutoPaster::pasteDelay.count());
    // The full order: the popup and its monitor go first, then the clipboard is written and the
    // menu refreshed, then the editor is activated. The text follows after a wait that the fake
    // delay function logs but does not spend.
    QCOMPARE(events(), QStringList({"ui showHistoryPopup", "addMouseDownMonitor", "ui closePopup",
                                    "removeMonitor", "setString hello", "ui refreshMenu", "activate Editor",
                                    "wait 200", "setSelectedText hello"}));
}

void TestAppDelegate::pasteFollowsTheSettingUnlessForced_data() {
    QTest::addColumn<bool>("autoPasteEnabled");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("pasted");
    // In both menu rows the setting decides; the popup row forces the paste although the setting
    // is off.
    QTest::newRow("from the menu, setting on") << true << false << true;
    QTest::newRow("from the menu, setting off") << false << false << false;
    QTest::newRow("from the popup, setting off") << false << true << true;
}

void TestAppDelegate::pasteFollowsTheSettingUnlessForced() {
    QFETCH(bool, autoPasteEnabled);
    QFETCH(bool, force);
    QFETCH(bool, pasted);
    m_defaults->setBool(autoPasteEnabled, Preferences::autoPasteEnabled.key);
    AppDelegate& delegate = launch();
    bringToFront(m_editor);
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;

    delegate.pasteText(QStringLiteral("text"), force);
    // The clipboard and the history change in each row; only the paste itself depends on the
    // setting.
    QCOMPARE(pasteboard().text(), QStringLiteral("text"));
    QCOMPARE(texts(), QStringList({"text"}));
    // Where no paste is expected, this still waits for the full delay, so a late one would be
    // noticed.
    waitForScheduledPastes(pasted ? 1 : 0);
    QCOMPARE(events().contains(QStringLiteral("setSelectedText text")), pasted);
    QCOMPARE(events().contains(QStringLiteral("activate Editor")), pasted);
}

void TestAppDelegate::pasteTargetIsFixedWhenPasting() {
    AppDelegate& delegate = launch();
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    workspace().setFrontmost(m_editor);
    delegate.menuWillOpen();
    delegate.pasteText(QStringLiteral("first"), false);
    // The target changes while the first paste is still waiting for its delay. If the target were
    // looked up only then, both texts would go to the browser.
    workspace().setFrontmost(m_browser);
    delegate.menuWillOpen();
    delegate.pasteText(QStringLiteral("second"), false);
    waitForScheduledPastes(2);

    QCOMPARE(m_platform->log().eventsStartingWith(QStringLiteral("activate")),
             QStringList({"activate Editor", "activate Browser"}));
    QCOMPARE(m_platform->log().eventsStartingWith(QStringLiteral("setSelectedText")),
             QStringList({"setSelectedText first", "setSelectedText second"}));
}

void TestAppDelegate::withoutTargetAppThePasteGoesToTheLastActiveOne() {
    AppDelegate& delegate = launch();
    // The menu is never opened here, so no target is set and the last active application has to
    // serve.
    bringToFront(m_browser);
    // The paste is followed through the paste script, whose log line names the application it ran
    // for.
    m_platform->pasteKeystroke().setScriptSucceeds(true);
    delegate.pasteText(QStringLiteral("text"), true);
    waitForScheduledPastes(1);
    QCOMPARE(m_platform->log().eventsStartingWith(QStringLiteral("activate")),
             QStringList({"activate Browser"}));
    QCOMPARE(m_platform->log().eventsStartingWith(QStringLiteral("runPasteScript")),
             QStringList({"runPasteScript Browser"}));
}

void TestAppDelegate::withoutPermissionThePasteBeepsOnce() {
    AppDelegate& delegate = launch();
    bringToFront(m_editor);
    m_platform->accessibility().setTrusted(false);
    m_platform->log().clear();
    delegate.pasteText(QStringLiteral("text"), true);
    // A paste that ends in a beep counts as finished too, so one is awaited.
    waitForScheduledPastes(1);
    QCOMPARE(m_platform->beeper().beeps(), 1);
    // The text is still put on the clipboard and recorded, but no application is activated.
    QCOMPARE(events(), QStringList({"setString text", "ui refreshMenu", "beep"}));
    QCOMPARE(texts(), QStringList({"text"}));
}

void TestAppDelegate::copyWithoutRecordingLeavesTheHistoryAlone() {
    AppDelegate& delegate = launch();
    for (const QString& text : QStringList{"a", "b"}) {
        pasteboard().copyText(text);
        tickAndRead(delegate);
    }
    const QList<ClipboardEntry> before = delegate.store().entries();
    m_platform->log().clear();

    // "a" is the older entry, so recording it would move it to the front and change the list.
    delegate.copyTextWithoutRecording(QStringLiteral("a"));
    tickAndRead(delegate);
    QCOMPARE(delegate.store().entries(), before);
    QCOMPARE(events(), QStringList({"setString a"}));
    waitForScheduledPastes(0);
    // Compared again after the paste delay, to show that no automatic paste was waiting.
    QCOMPARE(events(), QStringList({"setString a"}));
}

void TestAppDelegate::pasteLeavesTheIgnoreMarkAlone() {
    m_defaults->setBool(false, Preferences::autoPasteEnabled.key);
    AppDelegate& delegate = launch();
    delegate.copyTextWithoutRecording(QStringLiteral("X"));
    // Writes another text while the mark for X is set; P enters the history through pasteText
    // itself, not through the tick.
    delegate.pasteText(QStringLiteral("P"), false);
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"P"}));

    // This copy is skipped, which shows that the mark outlived the paste in between.
    pasteboard().copyText(QStringLiteral("X"));
    tickAndRead(delegate);
    QCOMPARE(texts(), QStringList({"P"}));
}

void TestAppDelegate::requestingPermissionAsksThePlatform() {
    AppDelegate& delegate = launch();
    m_platform->log().clear();
    delegate.requestAccessibilityPermission();
    QCOMPARE(events(), QStringList({"requestTrust"}));
}

void TestAppDelegate::popupCloseMonitorLivesWhileThePopupIsShown() {
    AppDelegate& delegate = launch();
    bringToFront(m_editor);
    m_platform->log().clear();
    delegate.showHistoryPopup();
    // Showing the popup again replaces the monitor: the old one is removed before the new one is
    // added, so the count stays at one.
    delegate.showHistoryPopup();
    QCOMPARE(m_platform->mouseMonitor().monitorCount(), 1);
    QCOMPARE(events(), QStringList({"ui showHistoryPopup", "addMouseDownMonitor", "ui showHistoryPopup",
                                    "removeMonitor", "addMouseDownMonitor"}));

    // The press is judged on a later turn, never inside the monitor's callback.
    m_platform->mouseMonitor().click();
    QVERIFY(delegate.isPopupVisible());
    QTRY_VERIFY(!delegate.isPopupVisible());
    QCOMPARE(m_platform->mouseMonitor().monitorCount(), 0);
    // The target outlives the popup, because a paste from a row closes the popup before it runs.
    QCOMPARE(delegate.targetApp(), m_editor.lock());
}

void TestAppDelegate::anotherWindowTakingTheFocusClosesThePopupWhereClicksGoUnseen_data() {
    QTest::addColumn<bool>("seesEveryPress");
    QTest::newRow("X11: a click outside closes it") << true;
    QTest::newRow("XWayland: clicks in Wayland windows go unseen") << false;
}

void TestAppDelegate::anotherWindowTakingTheFocusClosesThePopupWhereClicksGoUnseen() {
    QFETCH(bool, seesEveryPress);
    // Set before the launch, so the delegate works with this kind of desktop from the start.
    m_platform->mouseMonitor().setSeesEveryPress(seesEveryPress);
    AppDelegate& delegate = launch();
    delegate.showHistoryPopup();
    QVERIFY(delegate.isPopupVisible());
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    // Gives a queued close its turn before the popup is checked.
    QCoreApplication::processEvents();
    // Where each press is seen, losing the focus must leave the popup open; otherwise the focus
    // change is what closes it.
    QCOMPARE(delegate.isPopupVisible(), seesEveryPress);
}

void TestAppDelegate::popupShowsWhenTheMonitorIsRefused() {
    AppDelegate& delegate = launch();
    // No monitor is created, so closing has to work with nothing to remove.
    m_platform->mouseMonitor().setRefusesMonitors(true);
    delegate.showHistoryPopup();
    QVERIFY(delegate.isPopupVisible());
    delegate.closePopup();
    QVERIFY(!delegate.isPopupVisible());
}

void TestAppDelegate::menuActionsRebuildMenuThenPopup() {
    AppDelegate& delegate = launch();
    pasteboard().copyText(QStringLiteral("a"));
    tickAndRead(delegate);
    m_platform->log().clear();

    delegate.showHistoryPopupFromMenu();
    QCOMPARE(uiEvents(), QStringList({"ui closeMenu", "ui showHistoryPopup"}));

    m_platform->log().clear();
    delegate.deleteText(QStringLiteral("a"));
    QVERIFY(texts().isEmpty());
    delegate.clearHistory();
    // A delete rebuilds the popup where it is; clearing places it anew.
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu", "ui refreshMenu", "ui showHistoryPopup"}));
    // Expects a saved empty list; a missing file would give no value and fail the comparison.
    QCOMPARE(savedEntries(), QList<ClipboardEntry>());
}

void TestAppDelegate::languageChoiceTakesOnlyKnownValues() {
    AppDelegate& delegate = launch();
    delegate.showHistoryPopup();
    m_platform->log().clear();

    delegate.setLanguage(QStringLiteral("klingon"));
    // Raw values are matched by case, so "German" is refused while "german" is taken below.
    delegate.setLanguage(QStringLiteral("German"));
    QVERIFY(uiEvents().isEmpty());
    QCOMPARE(delegate.localizer().language(), AppLanguage::system);

    delegate.setLanguage(QStringLiteral("german"));
    QCOMPARE(delegate.localizer().language(), AppLanguage::german);
    QCOMPARE(m_defaults->stringForKey(Preferences::appLanguage.key), QStringLiteral("german"));
    // One valid choice rebuilds the menu and the open popup first and then announces the change.
    QCOMPARE(uiEvents(), QStringList({"ui refreshMenu", "ui showHistoryPopup", "ui languageChanged"}));
}

void TestAppDelegate::queuedWorkDoesNothingOnceTheControllerIsGone() {
    AppDelegate& delegate = launch();
    bringToFront(m_editor);
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    delegate.showHistoryPopup();
    // From here to the reset, a delayed paste, a key press, an activation and a click are all left
    // pending, as no event is processed in between.
    delegate.pasteText(QStringLiteral("text"), true);
    pressHotKey();
    workspace().bringToFront(m_browser);
    m_platform->mouseMonitor().click();
    m_delegate.reset();
    // Drops what the teardown itself logged, so anything found later comes from work that outlived
    // the delegate.
    m_platform->log().clear();

    waitForScheduledPastes(0);
    // New input after the end must reach nobody either; the fake still knows the last
    // registration, so the key can be pressed.
    pressHotKey();
    workspace().bringToFront(m_editor);
    m_platform->mouseMonitor().click();
    QCoreApplication::processEvents();
    QVERIFY(events().isEmpty());
    QVERIFY(m_platform->hotKeys().registrations().isEmpty());
}

// The offscreen desktop has no tray.
void TestAppDelegate::withoutATrayTheUserIsToldOnceHowToReachTavrel() {
    // Set before the launch, to show that the notification follows the chosen language while the
    // line on stderr is in English.
    m_defaults->setString(QStringLiteral("japanese"), Preferences::appLanguage.key);
    // Starts before the launch, so that no line written on stderr from then on is missed.
    StderrCapture errors;
    AppDelegate& delegate = launch();
    QSignalSpy reported(&delegate, &AppDelegate::desktopReported);
    // The report comes only after the delegate has waited for a tray, so that time is added to a
    // margin of 30 seconds.
    QVERIFY(reported.wait(int(std::chrono::milliseconds(AppDelegate::trayWait).count()) + 30'000));
    QCOMPARE(workspace().notifications().size(), 1);
    const QStringList notification = workspace().notifications().first();
    QCOMPARE(notification.first(), QStringLiteral("Tavrel はトレイアイコンなしで動作中です"));
    QVERIFY2(notification.last().contains(QStringLiteral("tavrel --show")) &&
                 notification.last().contains(QStringLiteral("tavrel --preferences")),
             qPrintable(notification.last()));
    // Other libraries may write on stderr too, so only lines with Tavrel's prefix are counted.
    const QStringList told = errors.lines().filter(QStringLiteral("Tavrel: "));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("Tavrel: no tray")) &&
                 told.first().contains(QStringLiteral("tavrel --show")),
             qPrintable(told.first()));
}

// Supplies main with the application object that the popup and the timers need, and runs the
// private slots as tests.
QTEST_MAIN(TestAppDelegate)
#include "TestAppDelegate.moc"
