#include "ui/StatusItem.h"

#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestStatusItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTavrelsIconAndName();
    void noSessionBusMeansAnXEmbedTray();
    void onlyADBusTrayGetsThePlainMenu_data();
    void onlyADBusTrayGetsThePlainMenu();
    void replacedMenusAreDeletedLater();
    void menuOpensBesideTheIcon_data();
    void menuOpensBesideTheIcon();
    void activationPopsUpTheRichMenu();
};

void TestStatusItem::showsTavrelsIconAndName() {
    StatusItem item(StatusItem::TrayKind::xembed);
    QCOMPARE(item.trayIcon().toolTip(), QStringLiteral("Tavrel"));
    QVERIFY(!item.trayIcon().icon().isNull());
}

void TestStatusItem::noSessionBusMeansAnXEmbedTray() {
    // The tests run with the session bus disabled.
    StatusItem item(StatusItem::TrayKind::xembed);
    QSignalSpy changes(&item, &StatusItem::trayKindChanged);
    item.detectTrayKind();
    QCoreApplication::processEvents();
    QCOMPARE(item.trayKind(), StatusItem::TrayKind::xembed);
    QCOMPARE(changes.count(), 0);
}

void TestStatusItem::onlyADBusTrayGetsThePlainMenu_data() {
    QTest::addColumn<bool>("plainMenuGiven");
    QTest::newRow("xembed") << false;
    QTest::newRow("status notifier") << true;
}

void TestStatusItem::onlyADBusTrayGetsThePlainMenu() {
    QFETCH(bool, plainMenuGiven);
    StatusItem item(plainMenuGiven ? StatusItem::TrayKind::statusNotifier : StatusItem::TrayKind::xembed);
    auto rich = std::make_unique<QMenu>();
    auto plain = std::make_unique<QMenu>();
    QMenu* richMenu = rich.get();
    QMenu* plainMenu = plain.get();
    item.setMenus(std::move(rich), std::move(plain));
    QCOMPARE(item.menu(), richMenu);
    QCOMPARE(item.plainMenu(), plainMenu);
    QCOMPARE(item.trayIcon().contextMenu(), plainMenuGiven ? plainMenu : nullptr);
}

void TestStatusItem::replacedMenusAreDeletedLater() {
    StatusItem item(StatusItem::TrayKind::statusNotifier);
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    QPointer<QMenu> oldMenu = item.menu();
    QPointer<QMenu> oldPlainMenu = item.plainMenu();
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    // Still alive right after: a row of the old menu may be the caller.
    QVERIFY(oldMenu && oldPlainMenu);
    QCOMPARE(item.trayIcon().contextMenu(), item.plainMenu());
    QTRY_VERIFY(!oldMenu && !oldPlainMenu);
}

void TestStatusItem::menuOpensBesideTheIcon_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("top panel") << QRect(1000, 0, 24, 24) << QPoint(1000, 24);
    QTest::newRow("bottom panel") << QRect(1000, 1056, 24, 24) << QPoint(1000, 756);
}

void TestStatusItem::menuOpensBesideTheIcon() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, position);
    QCOMPARE(StatusItem::menuPosition(icon, QSize(200, 300), QRect(0, 0, 1920, 1080)), position);
}

void TestStatusItem::activationPopsUpTheRichMenu() {
    StatusItem item(StatusItem::TrayKind::xembed);
    item.setMenus(std::make_unique<QMenu>(), std::make_unique<QMenu>());
    item.menu()->addAction(QStringLiteral("item"));
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(item.menu()->isVisible());
    item.menu()->close();
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(item.menu()->isVisible());
}

QTEST_MAIN(TestStatusItem)
#include "TestStatusItem.moc"
