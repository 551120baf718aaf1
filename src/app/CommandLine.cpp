/*
 * Turns the program's arguments into one action and, for the actions the process answers itself,
 * the text to print. parse() settles both at once, so the other methods only read the stored
 * result. A caller either prints the local answer and takes its exit code, or passes on the
 * command for the running instance; a plain start has neither.
 */
#include "app/CommandLine.h"

#include "model/AppName.h"
#include "model/AppVersion.h"

#include <QTextStream>

#include <array>
#include <cstdio>

namespace {

struct Option {
    const char* name;
    CommandLine::Action action;
};

// Run and Error have no entry, as no option names them: parse() picks them from the number of
// arguments or a failed lookup.
constexpr std::array options{
    Option{"--show", CommandLine::Action::Show},
    Option{"--preferences", CommandLine::Action::Preferences},
    Option{"--quit", CommandLine::Action::Quit},
    Option{"--status", CommandLine::Action::Status},
    Option{"--version", CommandLine::Action::Version},
    Option{"--help", CommandLine::Action::Help},
    Option{"-h", CommandLine::Action::Help},
};

} // namespace

CommandLine::CommandLine(Action action, QString output)
    : m_action(action)
    , m_output(std::move(output)) {
}

CommandLine CommandLine::parse(const QStringList& arguments) {
    // The first entry is the program's own name, so one entry, or none at all, is a plain start.
    if (arguments.size() <= 1)
        return CommandLine(Action::Run);
    // Even two valid options, such as --version --help, are refused.
    if (arguments.size() > 2)
        return error(QStringLiteral("one option at a time"));
    const QString& argument = arguments.at(1);
    for (const Option& option : options) {
        if (argument != QLatin1String(option.name))
            continue;
        if (option.action == Action::Version)
            return CommandLine(option.action, appName + QLatin1Char(' ') + appVersion + QLatin1Char('\n'));
        if (option.action == Action::Help)
            return CommandLine(option.action, usage());
        return CommandLine(option.action);
    }
    // "--foo" is reported as an unknown option, "foo" or an empty argument as an unexpected one.
    if (argument.startsWith(QLatin1Char('-')))
        return error(QStringLiteral("unknown option '%1'").arg(argument));
    return error(QStringLiteral("unexpected argument '%1'").arg(argument));
}

CommandLine CommandLine::error(const QString& reason) {
    return CommandLine(Action::Error, QStringLiteral("tavrel: %1\n").arg(reason) + usage());
}

QStringList CommandLine::argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    // The arguments arrive as bytes in the locale's encoding and are decoded before any
    // comparison.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString CommandLine::usage() {
    return QStringLiteral("Usage: tavrel [OPTION]\n"
                          "Clipboard history in the tray. Without an option, Tavrel starts unless it\n"
                          "already runs for this user and display.\n"
                          "\n"
                          "  --show         open the history popup at the pointer\n"
                          "  --preferences  open the preferences window\n"
                          "  --quit         quit the running Tavrel\n"
                          "  --status       print what works on this desktop, as the running Tavrel sees it\n"
                          "  --version      print the version and exit\n"
                          "  -h, --help     print this help and exit\n");
}

// These are the same actions for which parse() stores an output, so the two must change together.
bool CommandLine::isAnsweredLocally() const {
    return m_action == Action::Version || m_action == Action::Help || m_action == Action::Error;
}

int CommandLine::answerLocally() const {
    // The stream buffers the text and flushes it when it is destroyed on return.
    QTextStream stream(m_action == Action::Error ? stderr : stdout);
    stream << m_output;
    return exitCode();
}

std::optional<SingleInstance::Command> CommandLine::command() const {
    switch (m_action) {
    case Action::Show:
        return SingleInstance::Command::Show;
    case Action::Preferences:
        return SingleInstance::Command::Preferences;
    case Action::Quit:
        return SingleInstance::Command::Quit;
    case Action::Status:
        return SingleInstance::Command::Status;
    // Covers Run as well as the local answers; a new action meant for the running instance needs
    // its own case, or it ends here silently.
    default:
        return std::nullopt;
    }
}

int CommandLine::exitCode() const {
    // Only a mistake on the command line gives 2; asking for help counts as success.
    return m_action == Action::Error ? 2 : 0;
}
