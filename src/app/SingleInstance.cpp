#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <cstdio>
#include <utility>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct KnownCommand {
    SingleInstance::Command command;
    const char* line;
};

constexpr std::array knownCommands{
    KnownCommand{SingleInstance::Command::Show, "show"},
    KnownCommand{SingleInstance::Command::Preferences, "preferences"},
    KnownCommand{SingleInstance::Command::Quit, "quit"},
    KnownCommand{SingleInstance::Command::Status, "status"},
};

// A socket path has room for about 100 bytes; a display name never needs this much.
constexpr qsizetype maxDisplayNameLength = 40;
constexpr std::chrono::milliseconds retryInterval{50};

// Ours alone: a real folder (no link), owned by this user, closed to everybody else.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool makePrivateFolder(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    return isPrivateFolder(path);
}

QString fallbackFolder() {
    return QDir::tempPath() + QStringLiteral("/tavrel-%1").arg(::getuid());
}

// ":0" and ":0.0" are one display: the screen number does not count.
QString fileNamePart(QString display) {
    static const QRegularExpression screen(QStringLiteral("(:\\d+)\\.\\d+$"));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    display.replace(screen, QStringLiteral("\\1"));
    display.replace(unsafe, QStringLiteral("_"));
    return display.isEmpty() ? QStringLiteral("nodisplay") : display.left(maxDisplayNameLength);
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_lock(lockPath()) {
    // Only a dead holder makes the lock stale, never its age: Tavrel runs for days.
    m_lock.setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_sendDeadline.setSingleShot(true);
    connect(&m_sendDeadline, &QTimer::timeout, this, [this] { finishSending(false); });
}

SingleInstance::~SingleInstance() {
    // The server deletes the clients after this object's members are gone: none may call back.
    for (QLocalSocket* client : std::as_const(m_clients))
        client->disconnect(this);
}

void SingleInstance::release() {
    m_server.close();
    m_lock.unlock();
}

QString SingleInstance::defaultSocketPath() {
    const QString display = qEnvironmentVariableIsEmpty("DISPLAY") ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                                                   : qEnvironmentVariable("DISPLAY");
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString fallback = socketPathFor(fallbackFolder(), display);
    if (runtimeFolder.isEmpty())
        return fallback;
    QString path = socketPathFor(runtimeFolder, display);
    const char* problem = !isPrivateFolder(runtimeFolder) ? "is not a private folder of this user"
                          : !fitsSocketAddress(path)      ? "is too long a path for a socket"
                                                          : nullptr;
    if (!problem)
        return path;
    std::fprintf(stderr, "Tavrel: XDG_RUNTIME_DIR %s %s; the socket goes to %s\n", qPrintable(runtimeFolder),
                 problem, qPrintable(fallback));
    return fallback;
}

QString SingleInstance::socketPathFor(const QString& folder, const QString& display) {
    return folder + QStringLiteral("/tavrel-") + fileNamePart(display) + QStringLiteral(".socket");
}

bool SingleInstance::fitsSocketAddress(const QString& path) {
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

QByteArray SingleInstance::lineFor(Command command) {
    for (const KnownCommand& known : knownCommands) {
        if (known.command == command)
            return QByteArray(known.line);
    }
    return {};
}

std::optional<SingleInstance::Command> SingleInstance::commandFor(const QByteArray& line) {
    for (const KnownCommand& known : knownCommands) {
        if (line == known.line)
            return known.command;
    }
    return std::nullopt;
}

void SingleInstance::sendToRunning(std::optional<Command> command, Delivered delivered) {
    m_sendLine = command ? lineFor(*command) + '\n' : QByteArray();
    m_delivered = std::move(delivered);
    m_answer.clear();
    m_sendStarted.start();
    // Retries end after `timeout`; this also ends a connection or a write the other side never takes.
    m_sendDeadline.start(2 * timeout);
    QTimer::singleShot(0, this, [this] {
        if (isPrivateFolder(QFileInfo(m_socketPath).path()))
            trySending();
        else
            finishSending(false);
    });
}

void SingleInstance::trySending() {
    auto* socket = new QLocalSocket(this);
    m_sendSocket = socket;
    m_sendConnected = false;
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        m_sendConnected = true;
        socket->write(m_sendLine);
        socket->flush();
        finishWhenWritten(socket);
    });
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] { finishWhenWritten(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readAnswer(socket); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError error) {
        if (error == QLocalSocket::PeerClosedError && m_sendConnected && expectsAnswer()) {
            peerClosed(socket);
            return;
        }
        dropSendSocket();
        if (m_sendConnected)
            finishSending(false);
        else
            retrySending();
    });
    socket->connectToServer(m_socketPath);
}

// Another start may hold the socket and not listen yet: give it a moment.
void SingleInstance::retrySending() {
    if (m_sendStarted.elapsed() >= timeout.count() || !isHeldElsewhere()) {
        finishSending(false);
        return;
    }
    QTimer::singleShot(retryInterval, this, &SingleInstance::trySending);
}

void SingleInstance::finishWhenWritten(QLocalSocket* socket) {
    if (socket->bytesToWrite() == 0 && !expectsAnswer())
        finishSending(true);
}

bool SingleInstance::expectsAnswer() const {
    return m_sendLine == lineFor(Command::Status) + '\n';
}

void SingleInstance::readAnswer(QLocalSocket* socket) {
    m_answer += socket->read(maxAnswerLength - m_answer.size());
    // Whatever follows the cut is not wanted: it is read and dropped.
    socket->readAll();
}

void SingleInstance::peerClosed(QLocalSocket* socket) {
    readAnswer(socket);
    finishSending(!m_answer.isEmpty());
}

void SingleInstance::dropSendSocket() {
    if (QLocalSocket* socket = std::exchange(m_sendSocket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void SingleInstance::finishSending(bool delivered) {
    m_sendDeadline.stop();
    dropSendSocket();
    if (Delivered done = std::exchange(m_delivered, nullptr))
        done(delivered);
}

bool SingleInstance::isHeldElsewhere() const {
    if (m_lock.isLocked())
        return false;
    if (!m_lock.tryLock(0))
        return m_lock.error() == QLockFile::LockFailedError;
    m_lock.unlock();
    return false;
}

QString SingleInstance::lockPath() const {
    return m_socketPath + QStringLiteral(".lock");
}

SingleInstance::Claim SingleInstance::listen() {
    if (m_server.isListening())
        return Claim::Listening;
    if (!makePrivateFolder(QFileInfo(m_socketPath).path()))
        return Claim::FolderNotPrivate;
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            return Claim::HeldElsewhere;
        return notListening(QStringLiteral("the lock file cannot be made"));
    }
    if (!fitsSocketAddress(m_socketPath))
        return notListening(QStringLiteral("the path is too long for a socket"));
    // Holding the lock, any socket file is a killed instance's leftover.
    QLocalServer::removeServer(m_socketPath);
    if (m_server.listen(m_socketPath))
        return Claim::Listening;
    return notListening(m_server.errorString());
}

SingleInstance::Claim SingleInstance::notListening(const QString& reason) {
    m_errorString = reason;
    return Claim::NotListening;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_clients.size() >= maxClients)
            m_clients.takeFirst()->abort();
        m_clients.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLine(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
        // A client that connects and says nothing is not kept waiting for. What it sent in time
        // still counts when a busy loop has not read it yet: a zero timeout takes that in without
        // waiting.
        QTimer::singleShot(timeout, socket, [socket] {
            socket->waitForReadyRead(0);
            socket->abort();
        });
        readLine(socket);
    }
}

void SingleInstance::forget(QLocalSocket* socket) {
    m_clients.removeOne(socket);
    socket->deleteLater();
}

void SingleInstance::readLine(QLocalSocket* socket) {
    if (socket->canReadLine()) {
        QByteArray line = socket->readLine(maxLineLength + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(1);
        const std::optional<Command> command = commandFor(line);
        // Only the status is answered; every other connection ends here.
        if (command != Command::Status)
            socket->abort();
        if (command)
            deliver(*command, socket);
    } else if (socket->bytesAvailable() > maxLineLength) {
        socket->abort();
    }
}

// The answer is small: it leaves at once, and the client's own deadline covers a client that reads
// nothing. Every other command closes the connection without a word.
void SingleInstance::answerStatus(QLocalSocket* socket) {
    if (m_statusAnswer)
        socket->write(m_statusAnswer().toUtf8());
    socket->disconnectFromServer();
}

void SingleInstance::deliver(Command command, QLocalSocket* socket) {
    switch (command) {
    case Command::Show:
        Q_EMIT showRequested();
        break;
    case Command::Preferences:
        Q_EMIT preferencesRequested();
        break;
    case Command::Quit:
        Q_EMIT quitRequested();
        break;
    case Command::Status:
        answerStatus(socket);
        break;
    }
}
