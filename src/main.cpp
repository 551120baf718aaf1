#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "model/AppName.h"
#include "model/DefaultsStore.h"
#include "platform/PlatformFactory.h"

#include <QApplication>

#include <cstdio>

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
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const CommandLine commandLine = CommandLine::parse(CommandLine::argumentsOf(argc, argv));
    if (commandLine.isAnsweredLocally())
        return commandLine.answerLocally();

    PlatformFactory::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(appName);
    // Tavrel lives in the tray: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::optional<SingleInstance::Command> command = commandLine.command();
    SingleInstance instance;
    if (!instance.listen() && instance.sendToRunning(command)) {
        if (!command)
            std::puts("Tavrel is already running");
        return 0;
    }
    if (command == SingleInstance::Command::Quit) {
        std::fputs("Tavrel is not running\n", stderr);
        return 1;
    }

    const std::unique_ptr<Platform> platform = PlatformFactory::create();
    DefaultsStore defaults;
    AppDelegate delegate(*platform, defaults);
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showHistoryPopup);
    QObject::connect(&instance, &SingleInstance::preferencesRequested, &delegate,
                     &AppDelegate::openPreferences);
    QObject::connect(&instance, &SingleInstance::quitRequested, &delegate, &AppDelegate::quit);
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    if (command)
        QMetaObject::invokeMethod(
            &delegate, [&delegate, command] { carryOut(delegate, *command); }, Qt::QueuedConnection);
    return QApplication::exec();
}
