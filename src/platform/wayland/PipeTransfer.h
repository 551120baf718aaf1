#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

// How long a program at the other end of a pipe may take, and how much it may send.
struct PipeLimits {
    // How long the other end may be silent before it counts as not answering.
    std::chrono::milliseconds silence{500};
    // How long a whole transfer may take, however steadily the other end keeps going.
    std::chrono::milliseconds deadline{10000};
    // The most bytes a transfer may carry.
    qsizetype maximumBytes = qsizetype(256) << 20;
};

// One transfer through a pipe on the main thread, driven by its descriptor's readiness: it never
// waits on the program at the other end, moves a few MiB at most per turn of the event loop, and
// gives up when that program is silent too long (counted from the last byte moved) or the whole
// transfer takes too long. Owns and closes the descriptor.
class PipeTransfer : public QObject {
    Q_OBJECT
public:
    ~PipeTransfer() override;

Q_SIGNALS:
    // Emitted once; the transfer is deleted later.
    void finished(bool complete);

protected:
    enum class Direction { In, Out };
    // What one turn moved: nothing, some bytes, or the last of them.
    enum class Turn { Idle, Moved, Done };
    // The most bytes one turn moves, so that other events are handled between turns.
    static constexpr qsizetype turnBytes = qsizetype(4) << 20;

    PipeTransfer(int descriptor, Direction direction, const PipeLimits& limits, QObject* parent);
    // Moves what the descriptor allows now, up to turnBytes.
    virtual Turn transfer(int descriptor) = 0;
    void finish(bool complete);
    const PipeLimits& limits() const { return m_limits; }

private:
    void ready();

    const int m_descriptor;
    const PipeLimits m_limits;
    QSocketNotifier* m_notifier;
    QTimer m_silence;
    QTimer m_deadline;
    bool m_finished = false;
};

// Reads all a program writes into a pipe.
class PipeReader : public PipeTransfer {
    Q_OBJECT
public:
    PipeReader(int descriptor, const PipeLimits& limits, QObject* parent);
    // What arrived; whole when finished(true) was emitted.
    QByteArray takeBytes() { return std::move(m_bytes); }
    // True when the program sent more than the limit allows.
    bool isTooLarge() const { return m_tooLarge; }

private:
    Turn transfer(int descriptor) override;

    QByteArray m_bytes;
    bool m_tooLarge = false;
};

// Writes bytes into a pipe a program reads.
class PipeWriter : public PipeTransfer {
    Q_OBJECT
public:
    PipeWriter(int descriptor, QByteArray bytes, const PipeLimits& limits, QObject* parent);

private:
    Turn transfer(int descriptor) override;

    const QByteArray m_bytes;
    qsizetype m_written = 0;
};
