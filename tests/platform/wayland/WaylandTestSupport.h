#pragma once

#include "OwnedProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Real Wayland clients beside the test's own connection, under the sway that sway-session.sh
// started: foot windows, swaymsg, wl-copy and wl-paste.
namespace WaylandTestSupport {

// Runs a program to its end while the event loop keeps turning; its standard output.
inline QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted() ||
        !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return {};
    return process.readAllStandardOutput();
}

inline void swaymsg(const QString& command) {
    run(QStringLiteral("swaymsg"), {command});
}

// The application id of the window sway has focused; empty when none.
inline QString focusedApplicationId() {
    const QJsonDocument tree = QJsonDocument::fromJson(
        run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}));
    const std::function<QString(const QJsonObject&)> find = [&](const QJsonObject& node) -> QString {
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("app_id")).toString();
        for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray()) {
            if (QString found = find(child.toObject()); !found.isEmpty())
                return found;
        }
        return {};
    };
    return find(tree.object());
}

// Puts text on the clipboard (or the primary selection) as another program does, and waits until
// the compositor offers it.
inline bool copy(const QString& text, bool primary = false) {
    QStringList arguments{QStringLiteral("--type"), QStringLiteral("text/plain")};
    QStringList pasteArguments{QStringLiteral("--no-newline")};
    if (primary) {
        arguments.prepend(QStringLiteral("--primary"));
        pasteArguments.prepend(QStringLiteral("--primary"));
    }
    arguments << text;
    run(QStringLiteral("wl-copy"), arguments);
    return QTest::qWaitFor([&] { return run(QStringLiteral("wl-paste"), pasteArguments) == text.toUtf8(); },
                           10000);
}

// A terminal window that passes every byte it is sent to a file: no line editing, no echo, and
// Control+V arrives as the byte 0x16.
class Terminal {
public:
    // A foot window with the application id, and the title "Title" and the id.
    static std::unique_ptr<Terminal> foot(const QString& applicationId) {
        return std::unique_ptr<Terminal>(
            new Terminal(QStringLiteral("foot"),
                         {QStringLiteral("--log-level=error"), QStringLiteral("--app-id=") + applicationId,
                          QStringLiteral("--title=Title ") + applicationId}));
    }
    // An xterm under XWayland, of the class XTerm.
    static std::unique_ptr<Terminal> xterm() {
        return std::unique_ptr<Terminal>(new Terminal(QStringLiteral("xterm"), {QStringLiteral("-e")}));
    }

    // Whether the terminal is up and its file made.
    bool waitUntilReady() const {
        return QTest::qWaitFor([&] { return QFile::exists(m_file); }, 20000);
    }
    QByteArray typed() const {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void close() { m_process.reset(); }

private:
    Terminal(const QString& program, QStringList arguments)
        : m_file(m_folder.filePath(QStringLiteral("typed"))) {
        m_process->setStandardErrorFile(QProcess::nullDevice());
        arguments << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("stty raw -echo -iexten && exec cat > '%1'").arg(m_file);
        m_process->start(program, arguments);
    }

    QTemporaryDir m_folder;
    QString m_file;
    OwnedProcess m_process{new QProcess};
};

} // namespace WaylandTestSupport
