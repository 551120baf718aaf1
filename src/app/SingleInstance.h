#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalSocket;

// One Tavrel per user and display: two would record every copy twice and fight over the shortcut
// and the history file. The first instance listens on a local socket that only its user can reach;
// a later start finds it there and hands it at most one command.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Command { Show, Preferences, Quit };

    // A connection that sends more than this without a line end is dropped.
    static constexpr qsizetype maxLineLength = 32;
    static constexpr std::chrono::milliseconds timeout{1000};

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // In $XDG_RUNTIME_DIR when it is private, else in a folder of this user's own under the
    // temporary folder; named after the display.
    static QString defaultSocketPath();
    static QString socketPathFor(const QString& folder, const QString& display);
    static QByteArray lineFor(Command command);
    // Only the exact lines of the known commands, without their line end, name a command.
    static std::optional<Command> commandFor(const QByteArray& line);

    // Hands the command, if any, to the instance that runs; false when none answers.
    bool sendToRunning(std::optional<Command> command) const;
    // Makes this process the running instance; false when another one holds the socket or its
    // folder is not private. A socket file left by a killed instance does not stand in the way.
    bool listen();
    bool isListening() const { return m_server.isListening(); }
    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    void showRequested();
    void preferencesRequested();
    void quitRequested();

private:
    bool connectAndSend(std::optional<Command> command) const;
    // True while another process has taken the socket and may still be starting to listen.
    bool isHeldElsewhere() const;
    void acceptConnections();
    void readLine(QLocalSocket* socket);
    void deliver(Command command);

    QString m_socketPath;
    mutable QLockFile m_lock;
    QLocalServer m_server;
};
