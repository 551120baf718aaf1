#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QLocalSocket;

// One Tavrel per user and display: two would record every copy twice and fight over the shortcut
// and the history file. The first instance listens on a local socket that only its user can reach;
// a later start finds it there and hands it at most one command. Only the status is answered: the
// running instance writes its text back and closes the connection.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Command { Show, Preferences, Quit, Status };

    // What listen() found.
    enum class Claim {
        // This process is the running instance.
        Listening,
        // Another process holds the lock: it runs, or is starting.
        HeldElsewhere,
        // The socket's folder is another user's, open to others or a link: nothing is made there.
        FolderNotPrivate,
        // The socket could not be made (errorString() says why). The lock, when it could be
        // taken, stays with this process and keeps a second instance away on its own.
        NotListening,
    };

    // A connection that sends more than this without a line end is dropped.
    static constexpr qsizetype maxLineLength = 32;
    static constexpr std::chrono::milliseconds timeout{1000};
    // Clients connected at once. A newer one drops the oldest: clients that connect and say
    // nothing must not use up the file descriptors, since a failed accept stops the server.
    static constexpr qsizetype maxClients = 32;
    // An answer longer than this is cut: a damaged or hostile listener must not fill the memory.
    static constexpr qsizetype maxAnswerLength = qsizetype(64) * 1024;

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // In $XDG_RUNTIME_DIR when it is private and the path fits a socket address, else in a folder
    // of this user's own under the temporary folder; named after the display. Passing over a
    // runtime folder that is set is told on stderr.
    static QString defaultSocketPath();
    static QString socketPathFor(const QString& folder, const QString& display);
    // True when the path, encoded for the file system, fits a socket address with its final zero.
    static bool fitsSocketAddress(const QString& path);
    static QByteArray lineFor(Command command);
    // Only the exact lines of the known commands, without their line end, name a command.
    static std::optional<Command> commandFor(const QByteArray& line);

    // Says whether the command reached the instance that runs (and, for the status, whether its
    // answer came back).
    using Delivered = std::function<void(bool delivered)>;
    using StatusAnswer = std::function<QString()>;

    // Hands the command, if any, to the instance that runs, without waiting: `delivered` follows
    // on a later turn of the main loop, false when none answers in time. One hand-over at a time.
    void sendToRunning(std::optional<Command> command, Delivered delivered);
    // Tries to make this process the running instance. A socket file left by a killed instance
    // does not stand in the way.
    Claim listen();
    bool isListening() const { return m_server.isListening(); }
    // Stops listening and gives up the lock, so that a new start can take over.
    void release();
    const QString& socketPath() const { return m_socketPath; }
    QString lockPath() const;
    // Why the last listen() ended in NotListening.
    const QString& errorString() const { return m_errorString; }
    // What this instance answers a status request with; nothing until it is set.
    void setStatusAnswer(StatusAnswer answer) { m_statusAnswer = std::move(answer); }
    // The running instance's answer to the last status request sent, as UTF-8.
    const QByteArray& answer() const { return m_answer; }

Q_SIGNALS:
    void showRequested();
    void preferencesRequested();
    void quitRequested();

private:
    void trySending();
    void retrySending();
    // Ends the hand-over once the whole line is in the other side's hands.
    void finishWhenWritten(QLocalSocket* socket);
    // Closing at once loses nothing: what is written has left this process.
    void dropSendSocket();
    void finishSending(bool delivered);
    bool expectsAnswer() const;
    void readAnswer(QLocalSocket* socket);
    // The other side closed; for a status request that is the end of the answer.
    void peerClosed(QLocalSocket* socket);
    void answerStatus(QLocalSocket* socket);
    // True while another process has taken the socket and may still be starting to listen.
    bool isHeldElsewhere() const;
    Claim notListening(const QString& reason);
    void acceptConnections();
    void forget(QLocalSocket* socket);
    void readLine(QLocalSocket* socket);
    void deliver(Command command, QLocalSocket* socket);

    QString m_socketPath;
    mutable QLockFile m_lock;
    QLocalServer m_server;
    // Oldest first.
    QList<QLocalSocket*> m_clients;
    QString m_errorString;
    StatusAnswer m_statusAnswer;

    // The hand-over under way.
    QByteArray m_sendLine;
    Delivered m_delivered;
    QElapsedTimer m_sendStarted;
    QTimer m_sendDeadline;
    QPointer<QLocalSocket> m_sendSocket;
    bool m_sendConnected = false;
    QByteArray m_answer;
};
