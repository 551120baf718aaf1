// The floor for the peer figures: the least a Qt 6 tray program needs, with nothing of Tavrel's.
// An icon and a menu of 13 items.
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    for (int item = 1; item <= 13; ++item)
        menu.addAction(QStringLiteral("Item %1").arg(item));

    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_FileIcon));
    tray.setContextMenu(&menu);
    tray.show();

    return QApplication::exec();
}
