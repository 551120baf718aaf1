/*
 * Draws a named symbol from a compiled-in SVG at five pixel sizes and returns the result as a
 * QIcon. Both public functions make a key from the name and colours and pass cachedIcon a drawing
 * function, which runs only when the key is not stored yet. The cache and its pixmaps are unlocked
 * static state, so calls belong on the GUI thread.
 */
#include "ui/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>

// The symbols are compiled into a static library, whose resource initializer the linker would
// otherwise drop.
static void initializeSymbolResources() {
    // The macro declares a function at global scope, so this wrapper must stay outside the
    // namespaces below.
    Q_INIT_RESOURCE(Symbols);
}

namespace {

constexpr std::array pixelSizes = {16, 24, 32, 48, 64};

QString themeName(const QString& symbolName) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("arrow.down.doc"), QStringLiteral("edit-paste")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
    };
    return names.value(symbolName);
}

// The glyph's shape in one colour: the SVG is drawn in black and then filled through its alpha.
QPixmap tinted(QSvgRenderer& renderer, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QPixmap withHalo(QSvgRenderer& renderer, int size, const QColor& foreground, const QColor& halo) {
    const QPixmap haloShape = tinted(renderer, size, halo);
    // Sizes 16 and 24 give a reach of 1 pixel, 32 gives 2 and 64 gives 4.
    const int reach = std::max(1, size / 16);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int dx = -reach; dx <= reach; ++dx) {
        for (int dy = -reach; dy <= reach; ++dy)
            painter.drawPixmap(dx, dy, haloShape);
    }
    // The foreground goes on last, or the shifted halo copies would cover it.
    painter.drawPixmap(0, 0, tinted(renderer, size, foreground));
    return pixmap;
}

template <typename Draw> QIcon cachedIcon(const QString& key, const QString& symbolName, Draw draw) {
    // Every menu and popup rebuild asks for the same few icons: draw each colour once.
    static QHash<QString, QIcon> cache;
    // A static initializer runs once, on the first call, before the renderer below opens a
    // resource path.
    static const bool resourcesReady = (initializeSymbolResources(), true);
    Q_UNUSED(resourcesReady);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QSvgRenderer renderer(QStringLiteral(":/symbols/%1.svg").arg(symbolName));
    // The themed fallback is returned without being stored, so it is looked up again on each call.
    if (!renderer.isValid())
        return QIcon::fromTheme(themeName(symbolName));
    QIcon icon;
    for (const int size : pixelSizes)
        icon.addPixmap(draw(renderer, size));
    cache.insert(key, icon);
    return icon;
}

} // namespace

namespace SymbolIcon {

QIcon icon(const QString& symbolName, const QColor& color) {
    // HexArgb keeps the alpha, so colours that differ only in transparency get separate icons. The
    // halo key has one part more, which keeps both kinds apart in the shared cache.
    const QString key = symbolName + QLatin1Char('|') + color.name(QColor::HexArgb);
    return cachedIcon(key, symbolName,
                      [&](QSvgRenderer& renderer, int size) { return tinted(renderer, size, color); });
}

QIcon haloIcon(const QString& symbolName, const QColor& foreground, const QColor& halo) {
    const QString key = symbolName + QLatin1Char('|') + foreground.name(QColor::HexArgb) + QLatin1Char('|') +
                        halo.name(QColor::HexArgb);
    return cachedIcon(key, symbolName, [&](QSvgRenderer& renderer, int size) {
        return withHalo(renderer, size, foreground, halo);
    });
}

} // namespace SymbolIcon
