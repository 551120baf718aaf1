/*
 * Raises real signals in the test process and checks that QuitSignals turns them into
 * quitRequested from the event loop. It also compares the installed handlers before, during and
 * after the object's life.
 */
#include "app/QuitSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <signal.h>

namespace {

// The handler of each caught signal, in the order of QuitSignals::caught.
QList<void*> handlers() {
    QList<void*> found;
    for (const int signalNumber : QuitSignals::caught) {
        // A null new action makes sigaction report the current handler without changing it.
        struct sigaction current {};
        ::sigaction(signalNumber, nullptr, &current);
        found.append(reinterpret_cast<void*>(current.sa_handler));
    }
    return found;
}

} // namespace

class TestQuitSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachSignalAsksToQuitOnALaterTurn_data();
    void eachSignalAsksToQuitOnALaterTurn();
    void signalsInARowAskOnceOrMore();
    void destructionPutsThePreviousHandlersBack();
};

void TestQuitSignals::eachSignalAsksToQuitOnALaterTurn_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestQuitSignals::eachSignalAsksToQuitOnALaterTurn() {
    QFETCH(int, signalNumber);
    QuitSignals quitSignals;
    // Checked before raising: with nothing caught, the signal's default action could end the test
    // process.
    QVERIFY(quitSignals.isCatching());
    QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);
    // raise returns only after the handler has run, so a request sent from the handler itself
    // would already be counted below.
    QCOMPARE(::raise(signalNumber), 0);
    // The handler only writes to the pipe; the request comes from the main loop.
    QCOMPARE(requests.count(), 0);
    QTRY_COMPARE(requests.count(), 1);
}

void TestQuitSignals::signalsInARowAskOnceOrMore() {
    QuitSignals quitSignals;
    QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);
    for (int index = 0; index < 1000; ++index)
        ::raise(SIGTERM);
    // Signals in quick succession may merge, so the exact count is open, but it is never zero nor
    // above the number raised.
    QTRY_VERIFY(requests.count() >= 1);
    QVERIFY(requests.count() <= 1000);
}

void TestQuitSignals::destructionPutsThePreviousHandlersBack() {
    // QTest has handlers of its own for some of them.
    const QList<void*> before = handlers();
    {
        const QuitSignals quitSignals;
        for (void* handler : handlers())
            QVERIFY(!before.contains(handler));
    }
    // Compared in order, so each signal must get back its own handler.
    QCOMPARE(handlers(), before);
}

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "TestQuitSignals.moc"
