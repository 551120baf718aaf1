/*
 * Draws icons into images and looks at their pixels: a plain icon must have exactly the requested
 * colour, and an icon with a halo must contain both of its colours.
 */
#include "ui/SymbolIcon.h"

#include <QImage>
#include <QTest>

class TestSymbolIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void symbolsAreDrawnInTheGivenColour_data();
    void symbolsAreDrawnInTheGivenColour();
    void haloKeepsTheGlyphReadableOnAnyBackground();
};

void TestSymbolIcon::symbolsAreDrawnInTheGivenColour_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    // Each symbol is tried in a dark grey and a light grey, one row per pair.
    for (const char* symbol : {"doc.on.clipboard", "doc.on.doc", "arrow.down.doc", "trash", "magnifyingglass",
                               "xmark.circle.fill"}) {
        QTest::addRow("%s, light theme", symbol) << QString::fromLatin1(symbol) << QColor(0x40, 0x40, 0x40);
        QTest::addRow("%s, dark theme", symbol) << QString::fromLatin1(symbol) << QColor(0xe0, 0xe0, 0xe0);
    }
}

void TestSymbolIcon::symbolsAreDrawnInTheGivenColour() {
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    const QImage image = SymbolIcon::icon(symbol, color).pixmap(24, 24).toImage();
    QCOMPARE(image.size(), QSize(24, 24));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Smoothed edges are partly transparent and may be rounded to a slightly different
            // colour, so fully opaque pixels alone are compared.
            if (pixel.alpha() < 255)
                continue;
            ++opaque;
            QCOMPARE(pixel.rgb(), color.rgb());
        }
    }
    // An empty picture would pass the loop without a single comparison, so a minimum of drawn
    // pixels is required.
    QVERIFY(opaque > 20);
}

void TestSymbolIcon::haloKeepsTheGlyphReadableOnAnyBackground() {
    const QColor glyph(Qt::black);
    const QColor halo(Qt::white);
    const QImage image =
        SymbolIcon::haloIcon(QStringLiteral("doc.on.clipboard"), glyph, halo).pixmap(32, 32).toImage();
    bool hasGlyph = false;
    bool hasHalo = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // One matching opaque pixel anywhere is enough; the flags stay set once found.
            hasGlyph |= pixel.alpha() == 255 && pixel.rgb() == glyph.rgb();
            hasHalo |= pixel.alpha() == 255 && pixel.rgb() == halo.rgb();
        }
    }
    QVERIFY(hasGlyph);
    QVERIFY(hasHalo);
}

QTEST_MAIN(TestSymbolIcon)
#include "TestSymbolIcon.moc"
