/*
 * Tests a monitor that counts mouse presses anywhere on the X screen except on the application's
 * own windows. xdotool moves the pointer and clicks, the callback installed before each test
 * raises m_presses, and the count is compared once the press has been handled. Because the monitor
 * looks up the pointer's position when it handles a press, a click must be dealt with before the
 * pointer is moved again.
 */
#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

using namespace X11TestSupport;

class X11TestMouseMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void countsLeftAndRightPressesOnce_data();
    void countsLeftAndRightPressesOnce();
    void ignoresPressesOnOwnWindows();
    void ignoresPressesOnOwnWindowEmbeddedInAnother();
    void removedMonitorIsNotCalled();
    void reportsThePointer();

private:
    MouseMonitor& monitor() { return *m_platform->mouseMonitor; }

    EventSentinel m_sentinel;
    std::unique_ptr<Platform> m_platform;
    std::optional<MouseMonitor::Token> m_token;
    int m_presses = 0;
};

void X11TestMouseMonitor::initTestCase() {
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->mouseMonitor);
}

void X11TestMouseMonitor::init() {
    m_presses = 0;
    m_token = monitor().addMouseDownMonitor([this] { ++m_presses; });
    QVERIFY(m_token);
    // A spot clear of the windows the tests open, so a left or right click counts unless a test
    // moves the pointer first.
    run("xdotool", {"mousemove", "900", "700"});
}

void X11TestMouseMonitor::cleanup() {
    monitor().removeMonitor(*m_token);
}

void X11TestMouseMonitor::countsLeftAndRightPressesOnce_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");
    // X reports wheel steps as presses of button 4 and up, so they look like clicks and have to be
    // left out by number.
    QTest::newRow("left") << "1" << 1;
    QTest::newRow("right") << "3" << 1;
    QTest::newRow("middle") << "2" << 0;
    QTest::newRow("wheel") << "4" << 0;
}

void X11TestMouseMonitor::countsLeftAndRightPressesOnce() {
    QFETCH(QString, button);
    QFETCH(int, expected);
    run("xdotool", {"click", button});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses, expected);
}

void X11TestMouseMonitor::ignoresPressesOnOwnWindows() {
    QWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back from the window, since a window manager may have placed it elsewhere; if not, the
    // centre is (249, 199).
    const QPoint inside = window.geometry().center();
    // Each press is handled before the pointer moves on: the monitor asks where the pointer is.
    run("xdotool", {"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"});
    QVERIFY(m_sentinel.pass());
    run("xdotool", {"mousemove", "900", "700", "click", "1"});
    QVERIFY(m_sentinel.pass());
    // Only the click on the desktop may be in the total, and it shows that the monitor was still
    // counting.
    QCOMPARE(m_presses, 1);
}

// The way a tray holds Tavrel's icon: a window of Tavrel's inside a window that is not. Only
// presses on the embedded window are Tavrel's own.
void X11TestMouseMonitor::ignoresPressesOnOwnWindowEmbeddedInAnother() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t tray = xcb_generate_id(connection);
    // Keeps the window manager from moving or framing the tray, so the fixed screen positions
    // below stay right.
    const uint32_t overrideRedirect = 1;
    // The tray is made on the application's own X connection, so the expected count fails if the
    // monitor takes every window of this client for its own.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tray,
                      xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, 100, 400, 300, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_map_window(connection, tray);
    xcb_flush(connection);
    std::unique_ptr<QWindow> trayWindow(QWindow::fromWinId(tray));
    QWindow icon(trayWindow.get());
    // Relative to the tray at (100, 400), so the icon covers x 360 to 399 and y 400 to 439 on the
    // screen.
    icon.setGeometry(260, 0, 40, 40);
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    // The icon, the tray around it, the desktop: each press is handled before the pointer moves on.
    for (const QPoint point : {QPoint(380, 420), QPoint(120, 420), QPoint(900, 700)}) {
        run("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
        QVERIFY(m_sentinel.pass());
    }
    QCOMPARE(m_presses, 2);
    // The icon goes first, because destroying the tray in X takes its children with it.
    icon.destroy();
    xcb_destroy_window(connection, tray);
    xcb_flush(connection);
}

void X11TestMouseMonitor::removedMonitorIsNotCalled() {
    int second = 0;
    const std::optional<MouseMonitor::Token> token = monitor().addMouseDownMonitor([&] { ++second; });
    QVERIFY(token);
    monitor().removeMonitor(*m_token);
    run("xdotool", {"click", "1"});
    // Waiting for the second monitor proves that the click was delivered, which gives the zero of
    // the first its meaning.
    QTRY_COMPARE(second, 1);
    QCOMPARE(m_presses, 0);
    monitor().removeMonitor(*token);
    // cleanup() removes whatever m_token names, so it gets a live monitor again.
    m_token = monitor().addMouseDownMonitor([this] { ++m_presses; });
}

void X11TestMouseMonitor::reportsThePointer() {
    run("xdotool", {"mousemove", "321", "234"});
    QTRY_COMPARE(monitor().pointerPosition(), QPoint(321, 234));
}

QTEST_MAIN(X11TestMouseMonitor)
#include "X11TestMouseMonitor.moc"
