#pragma once

#include "OwnedProcess.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

// Real X clients for the X11 tests: xclip, xdotool and the peer client built beside them.
namespace X11TestSupport {

// Runs a program to its end while the event loop keeps turning (the program may need Tavrel
// to answer on the X server meanwhile); its standard output.
inline QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    // Programs that fork a server (xclip) must not keep the pipes open.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return {};
    return process.readAllStandardOutput();
}

// Copies content as another application does.
inline void copyWithXclip(const QByteArray& content, const QString& target = QStringLiteral("UTF8_STRING")) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", target, "-i"});
    process.waitForStarted();
    process.write(content);
    process.closeWriteChannel();
    process.waitForFinished(20000);
}

// Starts the peer client and waits until it is ready (owns CLIPBOARD, or has its window).
inline OwnedProcess startPeerClient(const QStringList& arguments) {
    OwnedProcess process(new QProcess);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral(PEER_CLIENT), arguments);
    process->waitForReadyRead(10000);
    return process;
}

// Turns the event loop until the process has printed the line, collecting what it printed.
inline bool waitForLine(QProcess& process, QByteArray& output, const QByteArray& line,
                        int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [&] {
            output += process.readAllStandardOutput();
            return output.split('\n').contains(line);
        },
        timeoutMs);
}

// Keeps what is written to the standard error stream while it lives, also by other threads.
class StderrCapture {
public:
    StderrCapture() {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray text() {
        std::fflush(stderr);
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace X11TestSupport
