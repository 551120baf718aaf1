/*
 * Tests how reads from a pipe end: at the sender's close, after too long a silence or past the
 * size limit, and that they leave the event loop free meanwhile. A Sender writes planned pieces
 * from its own thread, while the reader under test works in the event loop of the test's thread.
 * awaitFinish runs that loop and collects the result inside the finished signal. Sender and reader
 * share just the pipe, and in one test a semaphore that paces the sender by the reader's turns.
 */
#include "platform/wayland/PipeTransfer.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <numeric>
#include <optional>
#include <semaphore>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr qsizetype mebibyte = qsizetype(1) << 20;

// The other program's end of a pipe, written by a thread of its own with blocking writes.
class Sender {
public:
    struct Plan {
        // Sizes in bytes; each piece is sent as one block of that many 'x'.
        QList<qsizetype> pieces;
        std::chrono::milliseconds pause{0};
        // Stays open after the last piece until told to close, sending nothing more.
        bool holdOpen = false;
    };

    // When the pipe cannot be made, both ends stay -1.
    Sender() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_readEnd = ends[0];
            m_writeEnd = ends[1];
        }
    }
    // The release has to come before the join, or a thread told to hold its end open would wait
    // forever and the join with it. After the join the write end is still set only if no thread
    // was started, since the thread closes it itself.
    ~Sender() {
        release();
        if (m_thread.joinable())
            m_thread.join();
        if (m_writeEnd >= 0)
            ::close(m_writeEnd);
    }

    // The descriptor for the reader, which then owns it.
    int takeReadEnd() { return std::exchange(m_readEnd, -1); }
    // Each piece waits for the go, if any, then for the pause.
    void start(const Plan& plan, std::counting_semaphore<>* go = nullptr) {
        // The plan is copied into the thread, but the semaphore is borrowed and must outlive the
        // Sender.
        m_thread = std::thread([this, plan, go] {
            for (qsizetype index = 0; index < plan.pieces.size(); ++index) {
                // The first piece does not wait, so a plan of three pieces takes two goes.
                if (index > 0 && go)
                    go->acquire();
                if (index > 0)
                    std::this_thread::sleep_for(plan.pause);
                // A failed write means that the reader has closed its end, so the remaining pieces
                // are dropped.
                if (!send(QByteArray(plan.pieces[index], 'x')))
                    break;
            }
            if (plan.holdOpen)
                m_released.get_future().wait();
            ::close(std::exchange(m_writeEnd, -1));
        });
    }
    // May be called again, as the tests and the destructor both do: a second set_value on the
    // promise would throw.
    void release() {
        if (!m_releasedOnce) {
            m_releasedOnce = true;
            m_released.set_value();
        }
    }

private:
    // Repeats until every byte is out, since a write may take only part. An interrupted write
    // gives -1, which counts as 0 bytes sent and is tried again; any other error ends the sending.
    bool send(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t put = ::write(m_writeEnd, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (put < 0 && errno != EINTR)
                return false;
            sent += std::max<ssize_t>(put, 0);
        }
        return true;
    }

    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::thread m_thread;
    std::promise<void> m_released;
    bool m_releasedOnce = false;
};

// A reader as slow as one on a loaded machine: each turn takes longer than the silence allowed.
class SlowReader : public PipeTransfer {
public:
    SlowReader(int descriptor, const PipeLimits& limits, std::chrono::milliseconds turnTime,
               std::counting_semaphore<>& turnEnded)
        : PipeTransfer(descriptor, Direction::In, limits, nullptr)
        , m_turnTime(turnTime)
        , m_turnEnded(turnEnded) {}

    qsizetype received = 0;

private:
    // Reads until the pipe is empty for now or at its end. The delay and the go to the sender
    // follow only a turn that got bytes and did not meet the end; an idle turn returns at once.
    Turn transfer(int descriptor) override {
        char buffer[65536];
        qsizetype before = received;
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got == 0)
                return Turn::Done;
            if (got < 0)
                break;
            received += got;
        }
        if (received == before)
            return Turn::Idle;
        std::this_thread::sleep_for(m_turnTime);
        m_turnEnded.release();
        return Turn::Moved;
    }

    const std::chrono::milliseconds m_turnTime;
    std::counting_semaphore<>& m_turnEnded;
};

struct Outcome {
    bool complete = false;
    qsizetype bytes = 0;
    bool tooLarge = false;
};

// Calls outcomeOf while finished is being emitted, so the callers read the transfer's results
// there and do not touch it afterwards. No value when nothing finished within 60 seconds.
std::optional<Outcome> awaitFinish(PipeTransfer* transfer, const std::function<Outcome(bool)>& outcomeOf) {
    std::optional<Outcome> outcome;
    QObject::connect(transfer, &PipeTransfer::finished,
                     [&](bool complete) { outcome = outcomeOf(complete); });
    // The wait's own answer is dropped because the outcome, set or not, says the same.
    std::ignore = QTest::qWaitFor([&] { return outcome.has_value(); }, 60000);
    return outcome;
}

} // namespace

class TestPipeTransfer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aReadEndsAsTheSenderDoes_data();
    void aReadEndsAsTheSenderDoes();
    void aTurnLongerThanTheSilenceIsNoSilence();
    void otherEventsAreHandledDuringALargeRead();
};

void TestPipeTransfer::initTestCase() {
    // The sender writes on after the reader gave up and closed its end.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestPipeTransfer::aReadEndsAsTheSenderDoes_data() {
    QTest::addColumn<Sender::Plan>("plan");
    QTest::addColumn<PipeLimits>("limits");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("tooLarge");

    // 48 MiB in pieces of 1 MiB, far more than a pipe holds, so the sender keeps waiting for the
    // reader to make room.
    const QList<qsizetype> large(48, mebibyte);
    QTest::newRow("steady large copy")
        << Sender::Plan{.pieces = large} << PipeLimits{.deadline = 60s} << true << false;
    QTest::newRow("pause shorter than the silence")
        << Sender::Plan{.pieces = {2 * mebibyte, 2 * mebibyte}, .pause = 100ms}
        << PipeLimits{.silence = 2s, .deadline = 60s} << true << false;
    // The sender keeps its end open after 1 MiB, so no end of file comes and only the 200 ms of
    // silence can end the read, as incomplete but not too large.
    QTest::newRow("silence") << Sender::Plan{.pieces = {mebibyte}, .holdOpen = true}
                             << PipeLimits{.silence = 200ms, .deadline = 60s} << false << false;
    // 6 MiB against a limit of 4 MiB: the read gives up on its own, and the sender's next write
    // fails.
    QTest::newRow("over the size limit")
        << Sender::Plan{.pieces = {6 * mebibyte}} << PipeLimits{.deadline = 60s, .maximumBytes = 4 * mebibyte}
        << false << true;
}

void TestPipeTransfer::aReadEndsAsTheSenderDoes() {
    QFETCH(Sender::Plan, plan);
    QFETCH(PipeLimits, limits);
    QFETCH(bool, complete);
    QFETCH(bool, tooLarge);
    Sender sender;
    auto* reader = new PipeReader(sender.takeReadEnd(), limits, nullptr);
    sender.start(plan);
    const std::optional<Outcome> outcome = awaitFinish(reader, [reader](bool done) {
        return Outcome{done, reader->takeBytes().size(), reader->isTooLarge()};
    });
    sender.release();
    QVERIFY(outcome);
    QCOMPARE(outcome->complete, complete);
    QCOMPARE(outcome->tooLarge, tooLarge);
    // The size is checked for complete reads alone; two pieces of 2 MiB must give 4194304 bytes.
    if (complete)
        QCOMPARE(outcome->bytes, std::accumulate(plan.pieces.begin(), plan.pieces.end(), qsizetype(0)));
}

// The silence counts from the last byte: a turn that takes long is the reader's delay, not the
// sender's.
void TestPipeTransfer::aTurnLongerThanTheSilenceIsNoSilence() {
    constexpr auto silence = 1000ms;
    std::counting_semaphore<> turnEnded(0);
    Sender sender;
    auto* reader = new SlowReader(sender.takeReadEnd(), {.silence = silence, .deadline = 60s},
                                  silence * 3 / 2, turnEnded);
    // A turn takes 1500 ms, more than the 1000 ms of silence allowed, while the sender pauses for
    // just 200 ms after its go. Counting the turn as silence would end the read early.
    sender.start({.pieces = {mebibyte, mebibyte, mebibyte}, .pause = silence / 5}, &turnEnded);
    const std::optional<Outcome> outcome = awaitFinish(reader, [reader](bool done) {
        return Outcome{done, reader->received};
    });
    sender.release();
    // If the read ended early, the sender may still be waiting for a go, and its destructor would
    // then hang in the join. Three pieces wait at most twice, so two goes are enough.
    turnEnded.release(2);
    QVERIFY(outcome);
    QVERIFY(outcome->complete);
    QCOMPARE(outcome->bytes, 3 * mebibyte);
}

// A sender faster than the reader must not hold the event loop until the whole text is in.
void TestPipeTransfer::otherEventsAreHandledDuringALargeRead() {
    // Always has bytes and has no end, so the read stops at the 64 MiB limit unless the deadline
    // comes first.
    const int endless = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    QVERIFY(endless >= 0);
    auto* reader = new PipeReader(endless, {.deadline = 60s, .maximumBytes = 64 * mebibyte}, nullptr);
    int handled = 0;
    std::function<void()> handleOne;
    // Destroyed first, with the call it still has queued.
    QObject context;
    // Each call queues the next one, so the count rises only while the event loop gets its turns
    // between reads.
    handleOne = [&] {
        ++handled;
        QMetaObject::invokeMethod(&context, handleOne, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&context, handleOne, Qt::QueuedConnection);
    int handledBeforeEnd = 0;
    const std::optional<Outcome> outcome = awaitFinish(reader, [&](bool done) {
        // Noted inside the signal, because the calls go on after the read has ended.
        handledBeforeEnd = handled;
        return Outcome{done, 0, reader->isTooLarge()};
    });
    QVERIFY(outcome);
    QVERIFY(outcome->tooLarge);
    // A read that took the 64 MiB in one go would leave the count below this.
    QCOMPARE_GE(handledBeforeEnd, 4);
}

QTEST_GUILESS_MAIN(TestPipeTransfer)
#include "TestPipeTransfer.moc"
