#include "ui/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// The cases come from a macOS screen whose usable frame is x 0..1440, y 0..875 with y growing
// upwards. Qt counts y downwards from the top, so a macOS y becomes 875 - y for a point, and the
// macOS origin (bottom-left corner) y0 of a panel of height h becomes the top 875 - (y0 + h).
class TestPopupPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void origin_data();
    void origin();
    void areaIsTheScreenUnderThePointerOrThePrimaryOne();
};

void TestPopupPlacement::origin_data() {
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1440, 875);
    const QSize withEntries(430, 360);
    // macOS pointer (1000, 700), origin (976, 364): top 875 - (364 + 360) = 151.
    QTest::newRow("beside the pointer") << QPoint(1000, 175) << withEntries << screen << QPoint(976, 151);
    // macOS px 1430: x = 1440 - 430 - 8 = 1002.
    QTest::newRow("right edge") << QPoint(1430, 175) << withEntries << screen << QPoint(1002, 151);
    // macOS py 100: origin y 8, so the top is 875 - 368 = 507, the bottom 8 px above the area's.
    QTest::newRow("bottom edge") << QPoint(1000, 775) << withEntries << screen << QPoint(976, 507);
    // macOS py 870: origin y 875 - 360 - 8 = 507, so the top is 8.
    QTest::newRow("top edge") << QPoint(1000, 5) << withEntries << screen << QPoint(976, 8);
    QTest::newRow("left edge") << QPoint(10, 175) << withEntries << screen << QPoint(8, 151);
    // An area narrower than 430 + 16: the right bound wins, left of the area's left + 8.
    QTest::newRow("narrow area, right wins")
        << QPoint(100, 175) << withEntries << QRect(0, 0, 400, 875) << QPoint(-38, 151);
    // An area lower than 360 + 16: the top bound wins, and the panel hangs out at the bottom.
    QTest::newRow("low area, top wins")
        << QPoint(100, 200) << withEntries << QRect(0, 0, 1440, 300) << QPoint(76, 8);
    QTest::newRow("empty history") << QPoint(1000, 175) << QSize(430, 170) << screen << QPoint(976, 151);
    QTest::newRow("second screen") << QPoint(2000, 300) << withEntries << QRect(1440, 30, 1920, 1050)
                                   << QPoint(1976, 276);
    QTest::newRow("no screen: zero area") << QPoint(500, 500) << withEntries << QRect() << QPoint(-438, 8);
}

void TestPopupPlacement::origin() {
    QFETCH(QPoint, pointer);
    QFETCH(QSize, panel);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    QCOMPARE(PopupPlacement::origin(pointer, panel, area), expected);
}

void TestPopupPlacement::areaIsTheScreenUnderThePointerOrThePrimaryOne() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    QVERIFY(primary);
    QCOMPARE(PopupPlacement::placementArea(primary->geometry().center()), primary->availableGeometry());
    QCOMPARE(PopupPlacement::placementArea(QPoint(-100000, -100000)), primary->availableGeometry());
}

QTEST_MAIN(TestPopupPlacement)
#include "TestPopupPlacement.moc"
