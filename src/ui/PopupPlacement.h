#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the history popup opens: beside the pointer, inside the screen's usable area.
namespace PopupPlacement {

constexpr int pointerInset = 24;
constexpr int margin = 8;

// The usable area of the screen under the pointer, of the primary screen when none is under it,
// and an empty rectangle when there is no screen at all.
QRect placementArea(QPoint pointer);

// The panel's top-left corner: the pointer sits 24 px inside the top-left corner, the panel keeps
// 8 px inside the area, and where the area is too small for both bounds the right and top ones win.
QPoint origin(QPoint pointer, QSize panelSize, QRect area);

} // namespace PopupPlacement
