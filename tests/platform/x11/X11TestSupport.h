#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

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

struct ProcessStopper {
    void operator()(QProcess* process) const {
        process->kill();
        process->waitForFinished();
        delete process;
    }
};
using OwnedProcess = std::unique_ptr<QProcess, ProcessStopper>;

// Starts the peer client and waits until it is ready (owns CLIPBOARD, or has its window).
inline OwnedProcess startPeerClient(const QStringList& arguments) {
    OwnedProcess process(new QProcess);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral(PEER_CLIENT), arguments);
    process->waitForReadyRead(10000);
    return process;
}

} // namespace X11TestSupport
