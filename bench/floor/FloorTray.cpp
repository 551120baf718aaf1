// The floor for the peer figures: the least a Qt 6 tray program needs, with nothing of Tavrel's.
// An icon, a menu of 13 items and a timer firing every 0.5 s that does no work.
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    for (int item = 1; item <= 13; ++item)
        menu.addAction(QStringLiteral("Item %1").arg(item));

    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_FileIcon));
    tray.setContextMenu(&menu);
    tray.show();

    QTimer tick;
    tick.start(500);
    return QApplication::exec();
}
