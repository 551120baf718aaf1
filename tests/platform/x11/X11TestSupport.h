#pragma once

#include "OwnedProcess.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <xcb/xcb.h>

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
    // Built beside the tests.
    process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/X11PeerClient"), arguments);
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

// A mark in the stream of events on Qt's connection, where Tavrel's X11 services read theirs: a
// property change on a window of the test's own. The server sends its notification after every
// event and error that it sent before, so once it has been handled, so have they.
class EventSentinel : public QAbstractNativeEventFilter {
public:
    EventSentinel()
        : m_connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection())
        , m_window(xcb_generate_id(m_connection)) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window,
                          xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~EventSentinel() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    EventSentinel(const EventSentinel&) = delete;
    EventSentinel& operator=(const EventSentinel&) = delete;

    // Makes a change and turns the event loop until its notification has been handled. Requests
    // made on other connections must have been answered before (xdotool and xclip wait for the
    // server before they end).
    bool pass() {
        const int due = ++m_made;
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, 0, nullptr);
        xcb_flush(m_connection);
        return QTest::qWaitFor([&] { return m_handled >= due; }, 10000);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY ||
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->window != m_window)
            return false;
        ++m_handled;
        return true;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    int m_made = 0;
    int m_handled = 0;
};

} // namespace X11TestSupport
