#include "platform/TrayKind.h"

#include <QTest>

class TestTrayKind : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noSessionBusGivesNoAnswer();
};

void TestTrayKind::noSessionBusGivesNoAnswer() {
    // The tests run with the session bus disabled.
    int answers = 0;
    TrayKinds::askSessionBus(*this, [&answers](TrayKind) { ++answers; });
    QCoreApplication::processEvents();
    QCOMPARE(answers, 0);
}

QTEST_MAIN(TestTrayKind)
#include "TestTrayKind.moc"
