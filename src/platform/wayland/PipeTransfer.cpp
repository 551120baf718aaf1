/*
 * Moves bytes through a pipe whenever the event loop reports the descriptor ready. The base class
 * keeps the notifier, the timers and the ending; the reader and the writer supply transfer(),
 * which moves a bounded amount and reports how the turn went. Completion, errors and timeouts all
 * go through finish(), and the first call to it decides the result.
 */
#include "platform/wayland/PipeTransfer.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr qsizetype chunkBytes = qsizetype(1) << 20;
} // namespace

PipeTransfer::PipeTransfer(int descriptor, Direction direction, const PipeLimits& limits, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_limits(limits)
    , m_notifier(new QSocketNotifier(
          descriptor, direction == Direction::In ? QSocketNotifier::Read : QSocketNotifier::Write, this)) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // A larger pipe takes fewer turns of the loop for a large text; the kernel may refuse.
    ::fcntl(descriptor, F_SETPIPE_SZ, int(chunkBytes));
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeTransfer::ready);
    for (QTimer* timer : {&m_silence, &m_deadline}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { finish(false); });
    }
    m_silence.start(limits.silence);
    m_deadline.start(limits.deadline);
}

// For a writer, closing the descriptor is what shows the other end that the text is over.
PipeTransfer::~PipeTransfer() {
    ::close(m_descriptor);
}

// The silence restarts after the turn: a turn may itself outlast it, and what counts is the time
// since the last byte.
void PipeTransfer::ready() {
    const Turn turn = transfer(m_descriptor);
    // transfer() may have called finish(false) itself; its return value no longer counts then.
    if (m_finished)
        return;
    if (turn == Turn::Done)
        finish(true);
    else if (turn == Turn::Moved)
        m_silence.start(m_limits.silence);
}

void PipeTransfer::finish(bool complete) {
    if (m_finished)
        return;
    // Set before the signal, so that a slot or a timer calling back in here does nothing. Deletion
    // is deferred because transfer() may still be on the stack.
    m_finished = true;
    m_notifier->setEnabled(false);
    m_silence.stop();
    m_deadline.stop();
    Q_EMIT finished(complete);
    deleteLater();
}

PipeReader::PipeReader(int descriptor, const PipeLimits& limits, QObject* parent)
    : PipeTransfer(descriptor, Direction::In, limits, parent) {
}

PipeTransfer::Turn PipeReader::transfer(int descriptor) {
    Turn turn = Turn::Idle;
    for (qsizetype moved = 0; moved < turnBytes;) {
        const qsizetype before = m_bytes.size();
        // Doubling keeps a large text from being moved in memory at every chunk.
        if (m_bytes.capacity() < before + chunkBytes)
            m_bytes.reserve(std::max(2 * m_bytes.capacity(), before + chunkBytes));
        // The buffer grows by a whole chunk for read() to fill, then shrinks to what came: with 10
        // bytes held and 300 read, it goes to 1048586 and back to 310.
        m_bytes.resize(before + chunkBytes);
        const ssize_t got = ::read(descriptor, m_bytes.data() + before, chunkBytes);
        m_bytes.resize(before + std::max<ssize_t>(got, 0));
        // Zero means that no writer is left, the only sign that the text is whole.
        if (got == 0)
            return Turn::Done;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN just means the pipe is empty for now; the turn still counts as Moved if an
            // earlier pass got something.
            if (errno != EAGAIN)
                finish(false);
            return turn;
        }
        // Checked after each read, so the buffer passes the limit by one chunk at most before it
        // is dropped.
        if (m_bytes.size() > limits().maximumBytes) {
            m_tooLarge = true;
            m_bytes.clear();
            finish(false);
            return turn;
        }
        moved += got;
        turn = Turn::Moved;
    }
    return turn;
}

PipeWriter::PipeWriter(int descriptor, QByteArray bytes, const PipeLimits& limits, QObject* parent)
    : PipeTransfer(descriptor, Direction::Out, limits, parent)
    , m_bytes(std::move(bytes)) {
}

PipeTransfer::Turn PipeWriter::transfer(int descriptor) {
    // With 10 MiB to write and a pipe that takes everything, the turns end at 4, 8 and 10 MiB.
    const qsizetype turnEnd = std::min(m_written + turnBytes, m_bytes.size());
    const qsizetype turnStart = m_written;
    while (m_written < turnEnd) {
        const ssize_t put =
            ::write(descriptor, m_bytes.constData() + m_written, std::min(chunkBytes, turnEnd - m_written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // EPIPE: the reader went away; nothing more to do for it.
            if (errno != EAGAIN)
                finish(false);
            break;
        }
        m_written += put;
    }
    // Holds for empty bytes too, which are done at the first turn without a write.
    if (m_written == m_bytes.size())
        return Turn::Done;
    return m_written > turnStart ? Turn::Moved : Turn::Idle;
}
