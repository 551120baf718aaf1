/*
 * Checks how the tray item picks its kind of tray, which menus it hands out, when it drops them
 * and how they open. The kind decides the path: a status notifier tray is given one lasting
 * exported menu that is filled with the plain menu's actions, while an xembed tray gets no context
 * menu and the rich menu is popped up on activation. setMenus() takes ownership of both menus, and
 * those it replaces are deleted on a later turn of the event loop. The tests share no state: each
 * builds its own item and runs the event loop where a result comes later.
 */
#include "ui/StatusItem.h"

#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakeWorkspace.h"

#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestStatusItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTavrelsIconAndName();
    void theDesktopTellsTheTrayKind_data();
    void theDesktopTellsTheTrayKind();
    void onlyADBusTrayGetsThePlainMenu_data();
    void onlyADBusTrayGetsThePlainMenu();
    void replacedMenusAreDeletedLater();
    void exportedMenuIsRefilledInPlace();
    void openingTheExportedMenuIsReported();
    void menuOpensBesideTheIcon_data();
    void menuOpensBesideTheIcon();
    void activationPopsUpTheRichMenu();
};

void TestStatusItem::showsTavrelsIconAndName() {
    StatusItem item(TrayKind::xembed);
    QCOMPARE(item.trayIcon().toolTip(), QStringLiteral("Tavrel"));
    QVERIFY(!item.trayIcon().icon().isNull());
}

// The item starts out as xembed, so a missing answer or the answer xembed changes nothing and must
// not emit the signal. Only the status notifier row expects one change.
void TestStatusItem::theDesktopTellsTheTrayKind_data() {
    QTest::addColumn<std::optional<TrayKind>>("answer");
    QTest::addColumn<TrayKind>("kind");
    QTest::addColumn<int>("changes");
    QTest::newRow("no answer") << std::optional<TrayKind>() << TrayKind::xembed << 0;
    QTest::newRow("xembed") << std::optional(TrayKind::xembed) << TrayKind::xembed << 0;
    QTest::newRow("status notifier") << std::optional(TrayKind::statusNotifier) << TrayKind::statusNotifier
                                     << 1;
}

void TestStatusItem::theDesktopTellsTheTrayKind() {
    QFETCH(std::optional<TrayKind>, answer);
    QFETCH(TrayKind, kind);
    QFETCH(int, changes);
    FakeEventLog log;
    FakeWorkspace workspace(log);
    workspace.setTrayKind(answer);
    StatusItem item(TrayKind::xembed);
    // Set up before the question is asked, so that a signal sent too early would be counted.
    QSignalSpy changed(&item, &StatusItem::trayKindChanged);
    item.detectTrayKind(workspace);
    // The answer comes on a later turn, never inside the question.
    QCOMPARE(changed.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(item.trayKind(), kind);
    QCOMPARE(changed.count(), changes);
}

void TestStatusItem::onlyADBusTrayGetsThePlainMenu_data() {
    QTest::addColumn<bool>("plainMenuGiven");
    QTest::newRow("xembed") << false;
    QTest::newRow("status notifier") << true;
}

void TestStatusItem::onlyADBusTrayGetsThePlainMenu() {
    QFETCH(bool, plainMenuGiven);
    StatusItem item(plainMenuGiven ? TrayKind::statusNotifier : TrayKind::xembed);
    auto rich = std::make_unique<QMenu>();
    auto plain = std::make_unique<QMenu>();
    // Taken before the move, which leaves both unique pointers null.
    QMenu* richMenu = rich.get();
    QMenu* plainMenu = plain.get();
    plainMenu->addAction(QStringLiteral("plain item"));
    item.setMenus(std::move(rich), std::move(plain));
    QCOMPARE(item.menu(), richMenu);
    QCOMPARE(item.plainMenu(), plainMenu);
    QCOMPARE(item.trayIcon().contextMenu(), plainMenuGiven ? &item.exportedMenu() : nullptr);
    // The actions are compared by address: the exported menu holds the very actions of the plain
    // menu, not copies of them.
    QCOMPARE(item.exportedMenu().actions(), plainMenuGiven ? plainMenu->actions() : QList<QAction*>());
}

void TestStatusItem::replacedMenusAreDeletedLater() {
    StatusItem item(TrayKind::statusNotifier);
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    // A QPointer turns null when its object is deleted, which lets the test watch menus it no
    // longer owns.
    QPointer<QMenu> oldMenu = item.menu();
    QPointer<QMenu> oldPlainMenu = item.plainMenu();
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    // Still alive right after: a row of the old menu may be the caller.
    QVERIFY(oldMenu && oldPlainMenu);
    QTRY_VERIFY(!oldMenu && !oldPlainMenu);
}

// A D-Bus tray fetches the menu again only when the exported menu itself changes: a new menu
// given to the tray is exported with a fresh revision that the tray never hears of.
void TestStatusItem::exportedMenuIsRefilledInPlace() {
    StatusItem item(TrayKind::statusNotifier);
    auto first = std::make_unique<QMenu>();
    // The row belongs to the first menu and dies with it, so it may be used after the replacement
    // only while that menu still awaits deletion.
    QAction* firstRow = first->addAction(QStringLiteral("first copy"));
    int firstRowCalls = 0;
    connect(firstRow, &QAction::triggered, this, [&] { ++firstRowCalls; });
    item.setMenus(std::make_unique<QMenu>(), std::move(first));

    auto second = std::make_unique<QMenu>();
    second->addAction(QStringLiteral("second copy"));
    second->addSeparator();
    second->addMenu(QStringLiteral("Language"));
    // Read before the menu is moved away. The separator and the submenu are actions too, so the
    // list has three.
    const QList<QAction*> secondActions = second->actions();
    // Catches a menu that is thrown away and rebuilt, which the comparison of actions alone would
    // not show.
    QSignalSpy exported(&item.exportedMenu(), &QObject::destroyed);
    item.setMenus(std::make_unique<QMenu>(), std::move(second));
    QCOMPARE(item.trayIcon().contextMenu(), &item.exportedMenu());
    QCOMPARE(item.exportedMenu().actions(), secondActions);
    QCOMPARE(exported.count(), 0);
    // The item that started the rebuild still answers until its menu is gone.
    firstRow->trigger();
    QCOMPARE(firstRowCalls, 1);
}

void TestStatusItem::openingTheExportedMenuIsReported() {
    StatusItem item(TrayKind::statusNotifier);
    auto plain = std::make_unique<QMenu>();
    plain->addAction(QStringLiteral("item"));
    item.setMenus(std::make_unique<QMenu>(), std::move(plain));
    QSignalSpy willOpen(&item, &StatusItem::exportedMenuWillOpen);
    // Opening the menu directly plays the part of the tray.
    item.exportedMenu().popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&item.exportedMenu()));
    QCOMPARE(willOpen.count(), 1);
    item.exportedMenu().close();
}

void TestStatusItem::menuOpensBesideTheIcon_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("top panel") << QRect(1000, 0, 24, 24) << QPoint(1000, 24);
    // Below the icon the menu would run from 1080 to 1380, past the screen's height of 1080, so it
    // goes above: 1056 - 300 = 756. In the top panel row it fits below, at 0 + 24.
    QTest::newRow("bottom panel") << QRect(1000, 1056, 24, 24) << QPoint(1000, 756);
}

void TestStatusItem::menuOpensBesideTheIcon() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, position);
    QCOMPARE(StatusItem::menuPosition(icon, QSize(200, 300), QRect(0, 0, 1920, 1080)), position);
}

void TestStatusItem::activationPopsUpTheRichMenu() {
    StatusItem item(TrayKind::xembed);
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    item.menu()->addAction(QStringLiteral("item"));
    // Emitting the tray icon's own signal replaces a click, which needs no real tray.
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(item.menu()->isVisible());
    // Closed first, or the check after the second activation would pass on the menu left open by
    // the first.
    item.menu()->close();
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(item.menu()->isVisible());
}

QTEST_MAIN(TestStatusItem)
#include "TestStatusItem.moc"
