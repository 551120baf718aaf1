#include "app/AppDelegate.h"
#include "model/AppName.h"
#include "model/DefaultsStore.h"
#include "platform/PlatformFactory.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(appName);
    // Tavrel lives in the tray: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::unique_ptr<Platform> platform = PlatformFactory::create();
    DefaultsStore defaults;
    AppDelegate delegate(*platform, defaults);
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    return QApplication::exec();
}
