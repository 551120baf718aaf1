/*
 * Checks how the start arguments become an action, an optional command, an exit code and a text to
 * print. A table sends whole argument lists through CommandLine::parse and compares the four
 * answers except the text, which two further tests look at. At most one option is accepted per
 * start, and whatever is not understood ends as Action::Error.
 */
#include "app/CommandLine.h"

#include "model/AppVersion.h"

#include <QTest>

using Action = CommandLine::Action;
using Command = SingleInstance::Command;

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesEachStart_data();
    void parsesEachStart();
    void printsTheVersion();
    void helpAndErrorsShowTheUsage();
};

void TestCommandLine::parsesEachStart_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<std::optional<Command>>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("local");

    // Puts the program name in front, since parse expects the full list with the name as its first
    // entry. The list is taken by value, so each row changes its own copy.
    const auto row = [](const char* name, QStringList arguments, Action action,
                        std::optional<Command> command, int exitCode, bool local) {
        arguments.prepend(QStringLiteral("tavrel"));
        QTest::newRow(name) << arguments << action << command << exitCode << local;
    };
    // A plain start carries no command, yet is not answered locally either: the program is to run.
    row("no arguments", {}, Action::Run, std::nullopt, 0, false);
    row("show", {"--show"}, Action::Show, Command::Show, 0, false);
    row("preferences", {"--preferences"}, Action::Preferences, Command::Preferences, 0, false);
    row("quit", {"--quit"}, Action::Quit, Command::Quit, 0, false);
    row("status", {"--status"}, Action::Status, Command::Status, 0, false);
    // Version, help and errors have no command and are answered locally; errors differ by their
    // exit code of 2.
    row("version", {"--version"}, Action::Version, std::nullopt, 0, true);
    row("help", {"--help"}, Action::Help, std::nullopt, 0, true);
    row("short help", {"-h"}, Action::Help, std::nullopt, 0, true);
    row("unknown option", {"--frobnicate"}, Action::Error, std::nullopt, 2, true);
    // Must not be split into the short options s, h, o and w, which would find -h among them.
    row("single dash", {"-show"}, Action::Error, std::nullopt, 2, true);
    row("option with a value", {"--show=1"}, Action::Error, std::nullopt, 2, true);
    row("option in another case", {"--Show"}, Action::Error, std::nullopt, 2, true);
    row("positional argument", {"notes.txt"}, Action::Error, std::nullopt, 2, true);
    row("option and positional argument", {"--show", "extra"}, Action::Error, std::nullopt, 2, true);
    // Two options are an error even though each is valid alone.
    row("two options", {"--show", "--quit"}, Action::Error, std::nullopt, 2, true);
    // An empty string is still an argument, unlike an empty list.
    row("empty argument", {""}, Action::Error, std::nullopt, 2, true);
}

void TestCommandLine::parsesEachStart() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(std::optional<Command>, command);
    QFETCH(int, exitCode);
    QFETCH(bool, local);

    const CommandLine commandLine = CommandLine::parse(arguments);
    QCOMPARE(commandLine.action(), action);
    QCOMPARE(commandLine.command(), command);
    QCOMPARE(commandLine.exitCode(), exitCode);
    QCOMPARE(commandLine.isAnsweredLocally(), local);
}

void TestCommandLine::printsTheVersion() {
    const CommandLine commandLine = CommandLine::parse({"tavrel", "--version"});
    QCOMPARE(commandLine.output(), QStringLiteral("Tavrel %1\n").arg(appVersion));
}

void TestCommandLine::helpAndErrorsShowTheUsage() {
    QCOMPARE(CommandLine::parse({"tavrel", "--help"}).output(), CommandLine::usage());
    // A normal start prints nothing.
    QCOMPARE(CommandLine::parse({"tavrel"}).output(), QString());

    // An error names the offending option first and ends with the usage text.
    const QString unknown = CommandLine::parse({"tavrel", "--frobnicate"}).output();
    QVERIFY(unknown.startsWith(QStringLiteral("tavrel: unknown option '--frobnicate'\n")));
    QVERIFY(unknown.endsWith(CommandLine::usage()));
    for (const char* option : {"--show", "--preferences", "--quit", "--version", "--help"})
        QVERIFY2(CommandLine::usage().contains(QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
