#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/XWaylandLoss.h"
#include "backend/PlatformFactory.h"
#include "model/AppName.h"
#include "model/DefaultsStore.h"

#include <QApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Runs a command the command line or a later start asked for, once start-up is done.
void carryOut(AppDelegate& delegate, SingleInstance::Command command) {
    switch (command) {
    case SingleInstance::Command::Show:
        delegate.showHistoryPopup();
        break;
    case SingleInstance::Command::Preferences:
        delegate.openPreferences();
        break;
    case SingleInstance::Command::Quit:
        delegate.quit();
        break;
    case SingleInstance::Command::Status:
        // Answered by a Tavrel that runs already; a start never carries it out.
        break;
    }
}

// Neither listening nor reaching the Tavrel that runs: two instances must never run unnoticed.
void tellWhyNotStarting(const SingleInstance& instance, SingleInstance::Claim claim) {
    if (claim == SingleInstance::Claim::FolderNotPrivate)
        std::fprintf(stderr,
                     "Tavrel: %s belongs to another user or others can reach it; set XDG_RUNTIME_DIR to a "
                     "private folder to start Tavrel\n",
                     qPrintable(QFileInfo(instance.socketPath()).path()));
    else
        std::fprintf(stderr,
                     "Tavrel: another Tavrel holds %s but does not answer; not starting a second one\n",
                     qPrintable(instance.lockPath()));
}

// Hands the command to the Tavrel that runs and ends with the outcome; the main loop runs meanwhile.
int handOver(SingleInstance& instance, SingleInstance::Claim claim,
             std::optional<SingleInstance::Command> command) {
    instance.sendToRunning(command, [&instance, claim, command](bool delivered) {
        if (delivered && !command)
            std::puts("Tavrel is already running");
        if (delivered && command == SingleInstance::Command::Status)
            std::puts(instance.answer().constData());
        if (!delivered)
            tellWhyNotStarting(instance, claim);
        QCoreApplication::exit(delivered ? 0 : 1);
    });
    return QApplication::exec();
}

// Settles which process runs as Tavrel; an exit code when this one is not to run.
std::optional<int> claimInstance(SingleInstance& instance, std::optional<SingleInstance::Command> command) {
    const SingleInstance::Claim claim = instance.listen();
    if (claim == SingleInstance::Claim::HeldElsewhere || claim == SingleInstance::Claim::FolderNotPrivate)
        return handOver(instance, claim, command);
    if (command == SingleInstance::Command::Quit || command == SingleInstance::Command::Status) {
        std::fputs("Tavrel is not running\n", stderr);
        return 1;
    }
    if (claim == SingleInstance::Claim::NotListening)
        std::fprintf(stderr, "Tavrel: cannot listen on %s (%s); later starts cannot reach this Tavrel\n",
                     qPrintable(instance.socketPath()), qPrintable(instance.errorString()));
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    const CommandLine commandLine = CommandLine::parse(CommandLine::argumentsOf(argc, argv));
    if (commandLine.isAnsweredLocally())
        return commandLine.answerLocally();

    // A program that closes its end of a pipe before Tavrel has written all must not end Tavrel.
    std::signal(SIGPIPE, SIG_IGN);
    PlatformFactory::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(appName);
    // Tavrel lives in the tray: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::optional<SingleInstance::Command> command = commandLine.command();
    SingleInstance instance;
    if (const std::optional<int> exitCode = claimInstance(instance, command))
        return *exitCode;
    QuitSignals quitSignals;

    const std::unique_ptr<Platform> platform = PlatformFactory::create();
    DefaultsStore defaults;
    AppDelegate delegate(*platform, defaults);
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showHistoryPopup);
    QObject::connect(&instance, &SingleInstance::preferencesRequested, &delegate,
                     &AppDelegate::openPreferences);
    QObject::connect(&instance, &SingleInstance::quitRequested, &delegate, &AppDelegate::quit);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate, &AppDelegate::quit);
    instance.setStatusAnswer([&delegate] { return delegate.desktopStatus(); });
    const XWaylandLoss xwaylandLoss(PlatformFactory::hasLostXWayland, [&delegate, &instance] {
        delegate.store().waitForSaves();
        instance.release();
    });
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    if (command)
        QMetaObject::invokeMethod(
            &delegate, [&delegate, command] { carryOut(delegate, *command); }, Qt::QueuedConnection);
    return QApplication::exec();
}
