#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Tavrel's own symbols ("doc.on.doc", "trash", ...), drawn from the SVGs compiled into the program
// in one colour, so they look the same on every desktop and follow a light or dark palette.
namespace SymbolIcon {

// The symbol in the given colour; the desktop's themed icon when Tavrel has no such symbol.
QIcon icon(const QString& symbolName, const QColor& color);

// The symbol in the foreground colour on a thin halo of the background colour, readable on light
// and dark panels alike (the tray's background is not ours to know).
QIcon haloIcon(const QString& symbolName, const QColor& foreground, const QColor& halo);

} // namespace SymbolIcon
