#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QTest>
#include <QWindow>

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
    void removedMonitorIsNotCalled();
    void reportsThePointer();

private:
    MouseMonitor& monitor() { return *m_platform->mouseMonitor; }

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
    run("xdotool", {"mousemove", "900", "700"});
}

void X11TestMouseMonitor::cleanup() {
    monitor().removeMonitor(*m_token);
}

void X11TestMouseMonitor::countsLeftAndRightPressesOnce_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");
    QTest::newRow("left") << "1" << 1;
    QTest::newRow("right") << "3" << 1;
    QTest::newRow("middle") << "2" << 0;
    QTest::newRow("wheel") << "4" << 0;
}

void X11TestMouseMonitor::countsLeftAndRightPressesOnce() {
    QFETCH(QString, button);
    QFETCH(int, expected);
    run("xdotool", {"click", button});
    // A left click after it shows that every earlier press has been seen.
    run("xdotool", {"click", "1"});
    QTRY_COMPARE(m_presses, expected + 1);
    QTest::qWait(200);
    QCOMPARE(m_presses, expected + 1);
}

void X11TestMouseMonitor::ignoresPressesOnOwnWindows() {
    QWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint inside = window.geometry().center();
    run("xdotool", {"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"});
    run("xdotool", {"mousemove", "900", "700", "click", "1"});
    QTRY_COMPARE(m_presses, 1);
    QTest::qWait(200);
    QCOMPARE(m_presses, 1);
}

void X11TestMouseMonitor::removedMonitorIsNotCalled() {
    int second = 0;
    const std::optional<MouseMonitor::Token> token = monitor().addMouseDownMonitor([&] { ++second; });
    QVERIFY(token);
    monitor().removeMonitor(*m_token);
    run("xdotool", {"click", "1"});
    QTRY_COMPARE(second, 1);
    QCOMPARE(m_presses, 0);
    monitor().removeMonitor(*token);
    m_token = monitor().addMouseDownMonitor([this] { ++m_presses; });
}

void X11TestMouseMonitor::reportsThePointer() {
    run("xdotool", {"mousemove", "321", "234"});
    QTRY_COMPARE(monitor().pointerPosition(), QPoint(321, 234));
}

QTEST_MAIN(X11TestMouseMonitor)
#include "X11TestMouseMonitor.moc"
