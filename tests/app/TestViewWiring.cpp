/*
 * Runs the application controller against a fake platform and checks how the tray menu, the
 * history popup, the settings window and the about dialog react to clicks, keys and pointer
 * positions. A case first sets the defaults or tray kind it needs, then calls launch(), which
 * fills the history, starts the controller and brings the fake editor to the front. Widgets are
 * driven with Qt events, and the outcome is read back from the store, the fake pasteboard and the
 * fake event log. Work that the controller puts off to a later turn of the event loop is awaited
 * with the QTRY macros.
 */
#include "app/AppDelegate.h"

#include "app/AutoPaster.h"
#include "model/AppVersion.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeMouseMonitor.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeWorkspace.h"
#include "ui/AboutDialog.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"
#include "ui/HistoryRowView.h"
#include "ui/PreferencesWindowController.h"
#include "ui/StatusItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// Sees every event sent to an object while it lives.
class EventWatch : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a watch on the stack covers
    // just its own scope.
    EventWatch(QObject* watched, std::function<void(QEvent*)> onEvent)
        : m_onEvent(std::move(onEvent)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_onEvent(event);
        // False passes the event on, so watching does not change how the object behaves.
        return false;
    }

private:
    std::function<void(QEvent*)> m_onEvent;
};

} // namespace

// The views as the application controller wires them, on the fake desktop.
class TestViewWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void menuShowsTheNewestTenAndTheOverflow();
    void aDBusTrayGetsThePlainMenu();
    void openingTheMenuFixesTheTarget();
    void menuPasteClosesTheMenuAndFollowsTheSetting();
    void menuDeleteRebuildsIntoTheEmptyForm();
    void overflowOpensThePopupWithEveryEntry();
    void popupIsSizedAndPlacedBesideThePointer_data();
    void popupIsSizedAndPlacedBesideThePointer();
    void popupPasteClosesFirstAndAlwaysPastes();
    void popupCopyKeepsItOpenAndDeleteRebuildsIt();
    void escapeAndOutsideClicksClose();
    void aFloodOfShowRequestsBuildsOneContent_data();
    void aFloodOfShowRequestsBuildsOneContent();
    void preferencesAreMadeOnceAndFollowTheMenuLanguage();
    void aboutIsShown();
    void aboutSaysWhatWorksOnThisDesktop_data();
    void aboutSaysWhatWorksOnThisDesktop();

private:
    AppDelegate& launch(int entryCount = 0);
    QStringList texts() const;
    QList<HistoryRowView*> popupRows() const;
    // Waits until the automatic pastes scheduled so far, this many since the launch, have ended.
    void waitForScheduledPastes(int pastes);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<AppDelegate> m_delegate;
    // Counts the pastes that ended since launch() made it, which is the number
    // waitForScheduledPastes() compares.
    std::unique_ptr<QSignalSpy> m_pastesEnded;
    // Weak, so that the test does not keep the fake editor alive; lock() gives the pointer that
    // targetApp() is compared with.
    std::weak_ptr<FakeApplication> m_editor;
};

void TestViewWiring::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    // The cases compare visible English words, so the language is fixed here instead of following
    // the machine's locale. A case that needs another language overwrites the key before launch().
    m_defaults->setString(QStringLiteral("english"), Preferences::appLanguage.key);
    m_platform = std::make_unique<FakePlatform>();
    m_editor =
        m_platform->workspace().launch(501, QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    m_platform->workspace().launchTavrel();
}

// Tears down in the reverse order of use: the spy watches an object of the delegate, the delegate
// works on the platform and the defaults, and the defaults and history files lie in the temporary
// folder, which therefore goes last.
void TestViewWiring::cleanup() {
    m_pastesEnded.reset();
    m_delegate.reset();
    m_platform.reset();
    m_defaults.reset();
    m_dir.reset();
}

// Settings and the tray kind must be set before this call when the start is to see them. The
// entries are added oldest first, so launch(3) leaves the history as entry 2, entry 1, entry 0.
AppDelegate& TestViewWiring::launch(int entryCount) {
    FakeEventLog& log = m_platform->log();
    // The last argument replaces real waiting: the requested duration is only logged and the work
    // runs on the next turn of the event loop. It holds the log by reference, so the platform has
    // to outlive the delegate.
    m_delegate = std::make_unique<AppDelegate>(
        m_platform->platform(), *m_defaults, m_dir->filePath(QStringLiteral("history")),
        &ClipboardEntry::currentTime, [&log](std::chrono::milliseconds duration, std::function<void()> work) {
            log.record(QStringLiteral("wait %1").arg(duration.count()));
            QTimer::singleShot(0, std::move(work));
        });
    for (int index = 0; index < entryCount; ++index)
        m_delegate->store().add(QStringLiteral("entry %1").arg(index));
    // Connected before the start, so that no finished paste is missed in the count.
    m_pastesEnded = std::make_unique<QSignalSpy>(&m_delegate->autoPaster(), &AutoPaster::pasteFinished);
    m_delegate->applicationDidFinishLaunching();
    // The editor comes to the front after the start, and the turn of the loop lets the controller
    // handle what is pending before the case goes on. Later checks expect this editor as the paste
    // target.
    m_platform->workspace().bringToFront(m_editor);
    QCoreApplication::processEvents();
    return *m_delegate;
}

QStringList TestViewWiring::texts() const {
    QStringList result;
    for (const ClipboardEntry& entry : m_delegate->store().entries())
        result << entry.text;
    return result;
}

// Looks the rows up afresh on each call, because a rebuild replaces the content and pointers kept
// from an earlier call may be dangling.
QList<HistoryRowView*> TestViewWiring::popupRows() const {
    return m_delegate->popupPanel()->contentView()->findChildren<HistoryRowView*>();
}

void TestViewWiring::waitForScheduledPastes(int pastes) {
    bool passed = false;
    // Lets the paste delay pass on the real clock before counting. Without it a check for 0 pastes
    // would succeed at once, before an unwanted paste had its chance to run.
    QTimer::singleShot(AutoPaster::pasteDelay, this, [&passed] { passed = true; });
    QTRY_VERIFY(passed);
    QTRY_COMPARE(m_pastesEnded->count(), pastes);
}

void TestViewWiring::menuShowsTheNewestTenAndTheOverflow() {
    AppDelegate& delegate = launch(11);
    QMenu* menu = delegate.statusItem().menu();
    QVERIFY(menu);
    const QList<HistoryRowView*> rows = menu->findChildren<HistoryRowView*>();
    // Eleven entries are one more than the menu shows: entry 10 down to entry 1 get rows, and
    // entry 0 is left to the popup.
    QCOMPARE(rows.size(), 10);
    QCOMPARE(rows.first()->text(), QStringLiteral("entry 10"));
    QCOMPARE(rows.last()->text(), QStringLiteral("entry 1"));
    // The ten rows start at action 2, where an empty history has its message, so they take 2 to 11
    // and the item that opens the popup follows at 12.
    QCOMPARE(menu->actions().at(12)->text(), QStringLiteral("Global Shortcut: Shift-Super-V"));
    // Without a D-Bus tray the tray gets no menu of its own.
    QCOMPARE(delegate.statusItem().trayKind(), TrayKind::xembed);
    QVERIFY(!delegate.statusItem().trayIcon().contextMenu());
}

void TestViewWiring::aDBusTrayGetsThePlainMenu() {
    // Set before launch(), so that the status item already meets this kind of tray when it starts.
    m_platform->workspace().setTrayKind(TrayKind::statusNotifier);
    AppDelegate& delegate = launch(3);
    QTRY_COMPARE(delegate.statusItem().trayKind(), TrayKind::statusNotifier);
    QCOMPARE(delegate.statusItem().trayIcon().contextMenu(), &delegate.statusItem().exportedMenu());
    // Compares the action pointers themselves: the exported menu has to share the plain menu's
    // actions in the same order, not hold copies with equal texts.
    QCOMPARE(delegate.statusItem().exportedMenu().actions(), delegate.statusItem().plainMenu()->actions());
}

void TestViewWiring::openingTheMenuFixesTheTarget() {
    AppDelegate& delegate = launch(1);
    // There is no target until a view opens, although the editor is already in front. This makes
    // the later comparison prove that opening the menu set it.
    QVERIFY(!delegate.targetApp());
    QMenu* menu = delegate.statusItem().menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(delegate.targetApp(), m_editor.lock());
    menu->close();
}

void TestViewWiring::menuPasteClosesTheMenuAndFollowsTheSetting() {
    // With automatic paste off, the paste button of the menu has to stop at filling the clipboard
    // and reordering the history.
    m_defaults->setBool(false, Preferences::autoPasteEnabled.key);
    AppDelegate& delegate = launch(3);
    QMenu* menu = delegate.statusItem().menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // Row 2 of three is the oldest, entry 0. Copying it fills the pasteboard but neither closes
    // the menu nor moves the entry to the top.
    QTest::mouseClick(
        menu->findChildren<HistoryRowView*>().at(2)->findChild<QToolButton*>(QStringLiteral("copyButton")),
        Qt::LeftButton);
    QVERIFY(menu->isVisible());
    QCOMPARE(m_platform->pasteboard().text(), QStringLiteral("entry 0"));
    QCOMPARE(texts().first(), QStringLiteral("entry 2"));

    // Cleared so that the check for "activate Editor" at the end sees only what the paste button
    // caused.
    m_platform->log().clear();
    QTest::mouseClick(
        menu->findChildren<HistoryRowView*>().at(2)->findChild<QToolButton*>(QStringLiteral("pasteButton")),
        Qt::LeftButton);
    QVERIFY(!menu->isVisible());
    QCOMPARE(texts().first(), QStringLiteral("entry 0"));
    // The menu is asked for again, because the paste changed the order and the rows have to come
    // from the current menu, not from the one that was clicked.
    QCOMPARE(delegate.statusItem().menu()->findChildren<HistoryRowView*>().first()->text(),
             QStringLiteral("entry 0"));
    // Expects that no paste ends even after the delay; only then does the missing activation in
    // the log mean something.
    waitForScheduledPastes(0);
    QVERIFY(!m_platform->log().events().contains(QStringLiteral("activate Editor")));
}

void TestViewWiring::menuDeleteRebuildsIntoTheEmptyForm() {
    AppDelegate& delegate = launch(1);
    // A QPointer turns null when the menu is destroyed, so the last check can watch it go; a plain
    // pointer would dangle.
    QPointer<QMenu> menu = delegate.statusItem().menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(
        menu->findChild<HistoryRowView*>()->findChild<QToolButton*>(QStringLiteral("deleteButton")),
        Qt::LeftButton);
    QVERIFY(texts().isEmpty());
    QVERIFY(!menu->isVisible());
    // The replacement menu is there as soon as the click returns, while the old one is only hidden
    // so far.
    QCOMPARE(delegate.statusItem().menu()->actions().at(2)->text(),
             QStringLiteral("No clipboard history yet"));
    // The old menu goes once its row has returned.
    QTRY_VERIFY(!menu);
}

void TestViewWiring::overflowOpensThePopupWithEveryEntry() {
    AppDelegate& delegate = launch(11);
    QMenu* menu = delegate.statusItem().menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The item is triggered directly, which does not by itself close a menu as a click would; the
    // menu being hidden afterwards is thus the controller's doing.
    menu->actions().at(12)->trigger();
    QVERIFY(!menu->isVisible());
    QVERIFY(delegate.isPopupVisible());
    // The popup has no limit of ten, so entry 0, which the menu leaves out, has a row here as
    // well.
    QCOMPARE(popupRows().size(), 11);
}

void TestViewWiring::popupIsSizedAndPlacedBesideThePointer_data() {
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<QSize>("size");
    QTest::newRow("entries") << 3 << QSize(430, 360);
    QTest::newRow("empty") << 0 << QSize(430, 170);
}

void TestViewWiring::popupIsSizedAndPlacedBesideThePointer() {
    QFETCH(int, entryCount);
    QFETCH(QSize, size);
    AppDelegate& delegate = launch(entryCount);
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // Measured from the available area, so that panels or an offset screen do not matter. For an
    // area starting at (0, 0) the pointer is at (100, 50) and the popup at (76, 26), still inside
    // the top left corner.
    const QPoint pointer = area.topLeft() + QPoint(100, 50);
    m_platform->mouseMonitor().setPointerPosition(pointer);
    delegate.showHistoryPopup();
    HistoryPanel* panel = delegate.popupPanel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->size(), size);
    QCOMPARE(panel->pos(), pointer - QPoint(24, 24));
    QCOMPARE(delegate.targetApp(), m_editor.lock());
    QCOMPARE(m_platform->workspace().windowsOnAllWorkspaces(), QList{panel->windowHandle()});
    QCOMPARE(m_platform->workspace().windowsOffTaskbar(), QList{panel->windowHandle()});

    // Shown again, it is rebuilt and placed beside the pointer's new position.
    m_platform->mouseMonitor().setPointerPosition(pointer + QPoint(40, 30));
    delegate.showHistoryPopup();
    QVERIFY(panel->isVisible());
    QCOMPARE(delegate.popupPanel(), panel);
    // The pointer moved by (40, 30) and the popup keeps its distance of 24, which gives 40 - 24 =
    // 16 and 30 - 24 = 6 from the first pointer position.
    QCOMPARE(panel->pos(), pointer + QPoint(16, 6));
}

void TestViewWiring::popupPasteClosesFirstAndAlwaysPastes() {
    // The setting is off, yet the paste below is expected: it governs the menu, while choosing a
    // row in the popup pastes regardless.
    m_defaults->setBool(false, Preferences::autoPasteEnabled.key);
    AppDelegate& delegate = launch(2);
    // Lets the fake field take text directly, so that the paste shows up in the log as
    // setSelectedText.
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    delegate.showHistoryPopup();
    bool closedBeforePaste = false;
    // The signal comes while the click is being handled, so the flag records whether the popup was
    // already gone when the history change reached the views. Connected after the popup is shown,
    // it sees nothing of the opening.
    connect(&delegate, &AppDelegate::menuRefreshed, this,
            [&] { closedBeforePaste = !delegate.isPopupVisible(); });
    QTest::mouseClick(popupRows().at(1)->findChild<QToolButton*>(QStringLiteral("rowButton")),
                      Qt::LeftButton);
    QVERIFY(closedBeforePaste);
    QVERIFY(!delegate.isPopupVisible());
    QCOMPARE(texts().first(), QStringLiteral("entry 0"));
    // One paste has to end; the log is read only after that, since activation and text entry
    // follow the delay.
    waitForScheduledPastes(1);
    QVERIFY(m_platform->log().events().contains(QStringLiteral("activate Editor")));
    QVERIFY(m_platform->log().events().contains(QStringLiteral("setSelectedText entry 0")));
}

void TestViewWiring::popupCopyKeepsItOpenAndDeleteRebuildsIt() {
    AppDelegate& delegate = launch(3);
    delegate.showHistoryPopup();
    QTest::mouseClick(popupRows().at(2)->findChild<QToolButton*>(QStringLiteral("copyButton")),
                      Qt::LeftButton);
    QVERIFY(delegate.isPopupVisible());
    QCOMPARE(m_platform->pasteboard().text(), QStringLiteral("entry 0"));
    // Copying leaves the order alone, so entry 0 stays last.
    QCOMPARE(texts(),
             QStringList({QStringLiteral("entry 2"), QStringLiteral("entry 1"), QStringLiteral("entry 0")}));

    // The popup stays where it is, so that the next row's delete button comes under the pointer.
    HistoryPanel* panel = delegate.popupPanel();
    const QPoint placed = panel->pos();
    // This point is inside the popup but far from where it was opened. Were the popup placed anew
    // beside the pointer, it would move by (376, 36), and the comparison of positions below would
    // fail.
    m_platform->mouseMonitor().setPointerPosition(placed + QPoint(400, 60));
    QTest::mouseClick(popupRows().at(0)->findChild<QToolButton*>(QStringLiteral("deleteButton")),
                      Qt::LeftButton);
    QVERIFY(delegate.isPopupVisible());
    QCOMPARE(texts(), QStringList({QStringLiteral("entry 1"), QStringLiteral("entry 0")}));
    // The popup's content is replaced on a later turn, hence the wait; the tray menu is compared
    // directly afterwards.
    QTRY_COMPARE(popupRows().size(), 2);
    QCOMPARE(delegate.statusItem().menu()->findChildren<HistoryRowView*>().size(), 2);
    QCOMPARE(panel->pos(), placed);
    // Each round waits for the rebuilt content, so that the next click meets a row of the new
    // content and not one about to be deleted.
    for (const int rowsLeft : {1, 0}) {
        QTest::mouseClick(popupRows().at(0)->findChild<QToolButton*>(QStringLiteral("deleteButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(popupRows().size(), rowsLeft);
    }
    // After the last row the popup shrinks to its empty size, but its top left corner stays put.
    QCOMPARE(panel->geometry(), QRect(placed, HistoryPanel::sizeWithoutEntries));
}

void TestViewWiring::escapeAndOutsideClicksClose() {
    AppDelegate& delegate = launch(1);
    m_platform->mouseMonitor().setPointerPosition(QPoint(200, 200));
    delegate.showHistoryPopup();
    QTest::keyClick(delegate.popupPanel()->contentView(), Qt::Key_Escape);
    QVERIFY(!delegate.isPopupVisible());

    delegate.showHistoryPopup();
    // A press inside the panel leaves it open; one outside closes it on a later turn.
    m_platform->mouseMonitor().setPointerPosition(delegate.popupPanel()->frameGeometry().center());
    m_platform->mouseMonitor().click();
    // Closing happens on a later turn, so a turn has to pass before the popup's being open proves
    // that the inside press was ignored.
    QCoreApplication::processEvents();
    QVERIFY(delegate.isPopupVisible());
    m_platform->mouseMonitor().setPointerPosition(delegate.popupPanel()->frameGeometry().bottomRight() +
                                                  QPoint(5, 5));
    m_platform->mouseMonitor().click();
    QTRY_VERIFY(!delegate.isPopupVisible());
}

void TestViewWiring::aFloodOfShowRequestsBuildsOneContent_data() {
    // The text picks the branch in the request loop; any value but the first two takes the history
    // branch.
    QTest::addColumn<QString>("source");
    QTest::newRow("hot key presses") << QStringLiteral("hot key");
    QTest::newRow("the shortcut pressed in the popup") << QStringLiteral("popup key");
    QTest::newRow("history changes while it is shown") << QStringLiteral("history");
}

void TestViewWiring::aFloodOfShowRequestsBuildsOneContent() {
    QFETCH(QString, source);
    AppDelegate& delegate = launch(3);
    delegate.showHistoryPopup();
    HistoryPanel* panel = delegate.popupPanel();
    // Waits for a settled start with one content, so that the widget count taken next is a fair
    // baseline.
    QTRY_COMPARE(panel->findChildren<HistoryPopupView*>().size(), 1);
    const qsizetype widgets = QApplication::allWidgets().size();
    int built = 0;
    // Adds 1 for each popup content given to the panel. The cast succeeds only for a child that is
    // already fully constructed when it is added, because during a base constructor the object is
    // not yet a HistoryPopupView.
    EventWatch watch(panel, [&built](QEvent* event) {
        built += event->type() == QEvent::ChildAdded &&
                 qobject_cast<HistoryPopupView*>(static_cast<QChildEvent*>(event)->child());
    });
    // The key V is X key code 55; Shift-Super-V is the shortcut.
    QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_V, Qt::ShiftModifier | Qt::MetaModifier, 55, 0, 0,
                       QStringLiteral("V"));
    // All in one turn of the loop, as a backlog of the desktop's events is delivered.
    for (int request = 0; request < 1000; ++request) {
        // sendEvent() does not take ownership, so the one key event on the stack serves all
        // rounds. The deleted text matches no entry: the three entries stay, and only the refresh
        // is exercised.
        if (source == QStringLiteral("hot key"))
            m_platform->hotKeys().press(*m_platform->hotKeys().lastRegistration());
        else if (source == QStringLiteral("popup key"))
            QApplication::sendEvent(panel->contentView(), &shortcut);
        else
            delegate.deleteText(QStringLiteral("not in the history"));
    }
    QVERIFY(delegate.isPopupVisible());
    // Nothing has been returned to the event loop yet, so the old content may still wait for
    // deletion beside a new one; more than two would mean that requests pile up.
    QVERIFY(panel->findChildren<HistoryPopupView*>().size() <= 2);
    QTRY_COMPARE(built, 1);
    QTRY_COMPARE(panel->findChildren<HistoryPopupView*>().size(), 1);
    // Back at the baseline, the thousand requests have left no widgets behind.
    QTRY_COMPARE(QApplication::allWidgets().size(), widgets);
    QCOMPARE(popupRows().size(), 3);
}

void TestViewWiring::preferencesAreMadeOnceAndFollowTheMenuLanguage() {
    AppDelegate& delegate = launch(1);
    delegate.openPreferences();
    PreferencesWindowController* preferences = delegate.preferencesWindowController();
    QVERIFY(preferences && preferences->isVisible());
    QCOMPARE(preferences->windowTitle(), QStringLiteral("Tavrel Settings"));
    preferences->close();
    delegate.openPreferences();
    // The same pointer after closing means that the window was hidden and reused, not made again.
    QCOMPARE(delegate.preferencesWindowController(), preferences);
    QVERIFY(preferences->isVisible());

    // The change has to reach the existing settings window at once as well as the menu, whose last
    // item is the one that quits.
    delegate.setLanguage(QStringLiteral("german"));
    QCOMPARE(preferences->windowTitle(), QStringLiteral("Tavrel Einstellungen"));
    QCOMPARE(delegate.statusItem().menu()->actions().last()->text(), QStringLiteral("Tavrel beenden"));
}

void TestViewWiring::aboutIsShown() {
    AppDelegate& delegate = launch();
    delegate.showAbout();
    bool shown = false;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        shown |= widget->isVisible() && widget->inherits("AboutDialog");
    QVERIFY(shown);
}

void TestViewWiring::aboutSaysWhatWorksOnThisDesktop_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("fifoForHistory");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("menuLine");
    QTest::addColumn<bool>("inMenu");
    // The menu line is checked in both rows: it must be absent when the history is saved and
    // present when it is kept in memory.
    QTest::newRow("saved, in English")
        << u"english"_qs << false << u"This desktop"_qs
        << QStringList{u"Clipboard: X11"_qs, u"Automatic paste: accessibility, keystroke"_qs,
                       u"Global Shortcut: Shift-Super-V (Tavrel’s own)"_qs, u"History: saved"_qs}
        << u"History not saved: kept in memory only"_qs << false;
    QTest::newRow("in memory, in French")
        << u"french"_qs << true << u"Ce bureau"_qs
        << QStringList{u"Presse-papiers: X11"_qs, u"Collage automatique: accessibilité, frappe clavier"_qs,
                       u"Raccourci global: Shift-Super-V (géré par Tavrel)"_qs,
                       u"Historique: gardé en mémoire seulement (history.json n’est pas un fichier ordinaire)"_qs}
        << u"Historique non enregistré : gardé en mémoire seulement"_qs << true;
}

// The section and the menu line follow the facts of the fake desktop and of the history file.
void TestViewWiring::aboutSaysWhatWorksOnThisDesktop() {
    QFETCH(QString, language);
    QFETCH(bool, fifoForHistory);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(QString, menuLine);
    QFETCH(bool, inMenu);
    // Replaces the language from init() before the controller starts.
    m_defaults->setString(language, Preferences::appLanguage.key);
    const QString folder = m_dir->filePath(QStringLiteral("history"));
    // The folder is made ahead of the launch because the FIFO has to be in place when the history
    // is first looked for. A FIFO has the expected name but is not a regular file, the reason the
    // French row expects to read.
    QVERIFY(QDir().mkpath(folder));
    if (fifoForHistory)
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/history.json")).constData(), 0600), 0);
    AppDelegate& delegate = launch();

    delegate.showAbout();
    const AboutDialog* about = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        about = about ? about : qobject_cast<AboutDialog*>(widget);
    QVERIFY(about);
    QCOMPARE(about->findChild<QLabel*>(QStringLiteral("desktopTitle"))->text(), title);
    QCOMPARE(about->findChild<QLabel*>(QStringLiteral("desktopLines"))->text(), lines.join(u'\n'));
    // The controller's own summary has to equal the label text, line for line.
    QCOMPARE(delegate.desktopStatus(), lines.join(u'\n'));
    // The dialog's own words speak the interface language too.
    const QHash<QString, QString> closeTitles{
        {u"english"_qs, u"Close"_qs}, {u"german"_qs, u"Schließen"_qs}, {u"french"_qs, u"Fermer"_qs}};
    QCOMPARE(about->findChild<QPushButton*>(QStringLiteral("closeButton"))->text(),
             closeTitles.value(language));
    // The space before the version makes the whole number count: with version 1.2, a label ending
    // in 11.2 would not pass.
    QVERIFY(
        about->findChild<QLabel*>(QStringLiteral("version"))->text().endsWith(QLatin1Char(' ') + appVersion));
    QStringList menuItems;
    for (const QAction* action : delegate.statusItem().menu()->actions())
        menuItems << action->text();
    QCOMPARE(menuItems.contains(menuLine), inMenu);
}

QTEST_MAIN(TestViewWiring)
#include "TestViewWiring.moc"
