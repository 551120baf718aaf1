/*
 * Picks the screen area for a popup at the pointer, then a top-left corner that keeps the panel a
 * margin inside it.
 */
#include "ui/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace PopupPlacement {

QRect placementArea(QPoint pointer) {
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint origin(QPoint pointer, QSize panelSize, QRect area) {
    const int left = area.x();
    const int top = area.y();
    // QRect::right() would be one less than this.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();

    int x = pointer.x() - pointerInset;
    if (x <= left + margin)
        x = left + margin;
    // Checked last, so a panel too wide for the area runs past the left margin.
    if (right - panelSize.width() - margin < x)
        x = right - panelSize.width() - margin;

    int y = pointer.y() - pointerInset;
    if (y + panelSize.height() >= bottom - margin)
        y = bottom - margin - panelSize.height();
    // A panel too tall keeps its top in view and runs past the bottom.
    if (y < top + margin)
        y = top + margin;
    return {x, y};
}

} // namespace PopupPlacement
