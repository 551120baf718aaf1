/*
 * Gives the programs a test starts a throwaway home: environment() points the XDG variables at the
 * folders make() creates, and history() reads back what Tavrel stored below the data folder.
 * make() has to succeed before a program is started, as environment() checks nothing itself.
 */
#include "FreshUser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool FreshUser::make() const {
    if (!m_home.isValid())
        return false;
    for (const char* folder : {"config", "data", "cache", "runtime"}) {
        if (!QDir(m_home.path()).mkpath(folder))
            return false;
    }
    // The XDG rules ask for a runtime folder that its owner alone can enter.
    return QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment FreshUser::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The inherited PATH stays behind the user's bin folder, so programs not placed there are
    // still found.
    environment.insert(QStringLiteral("PATH"), m_home.filePath(QStringLiteral("bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    return environment;
}

QStringList FreshUser::history() const {
    QFile file(m_home.filePath(QStringLiteral("data/Tavrel/history.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    // Content that is not a JSON array gives no texts; an entry without a text gives an empty
    // string.
    for (const QJsonValue entry : QJsonDocument::fromJson(file.readAll()).array())
        texts.append(entry.toObject().value(QStringLiteral("text")).toString());
    return texts;
}
