#pragma once

#include "app/SingleInstance.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one start of Tavrel was asked for. Version, help and mistakes are answered by the process
// itself; the other options are messages for the instance that already runs.
class CommandLine {
public:
    enum class Action { Run, Show, Preferences, Quit, Status, Version, Help, Error };

    // The arguments as the program received them, its own name first.
    static CommandLine parse(const QStringList& arguments);
    static QStringList argumentsOf(int argc, char* argv[]);
    static QString usage();

    Action action() const { return m_action; }
    // Version, help and errors need no running instance.
    bool isAnsweredLocally() const;
    // Prints the local answer (errors to standard error) and returns the exit code.
    int answerLocally() const;
    // What the running instance is asked to do; none for a plain start and the local answers.
    std::optional<SingleInstance::Command> command() const;
    // What the process prints for a local answer.
    const QString& output() const { return m_output; }
    int exitCode() const;

private:
    CommandLine(Action action, QString output = {});
    static CommandLine error(const QString& reason);

    Action m_action;
    QString m_output;
};
