/*
 * Paints one line of text cut at the right to the current width. The cut is worked out anew at
 * each paint, so a resize leaves no stale text behind. Without marks the text is drawn directly;
 * with marks it goes through a text layout that carries the highlights.
 */
#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr qreal markAlpha = 0.35;

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text) {
    setForegroundRole(QPalette::WindowText);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

void ElidedLabel::setMarks(QList<TextFolding::Range> marks) {
    m_marks = std::move(marks);
    update();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = shownText();
    if (m_marks.isEmpty())
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    else
        paintMarked(painter, shown);
}

void ElidedLabel::paintMarked(QPainter& painter, const QString& shown) {
    // Marks end where the shown text is cut: the ellipsis stands for what is not shown.
    const qsizetype visible = shown.size() < m_text.size() ? shown.size() - 1 : shown.size();
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(markAlpha);
    QList<QTextLayout::FormatRange> formats;
    for (const TextFolding::Range& mark : m_marks) {
        // If "abcdefgh" is shown as "abc…", visible is 3: a mark at 2 of length 4 ends at 3 and
        // covers one character, and a mark starting at 3 or later is dropped.
        const qsizetype end = std::min(mark.start + mark.length, visible);
        if (mark.start >= end)
            continue;
        QTextLayout::FormatRange format{static_cast<int>(mark.start), static_cast<int>(end - mark.start), {}};
        format.format.setBackground(highlight);
        formats.append(format);
    }
    QTextLayout layout(shown, font());
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width());
    layout.endLayout();
    // The layout draws from the top, so the line is centred by hand to sit where the unmarked text
    // would.
    layout.draw(&painter, QPointF(0, (height() - line.height()) / 2));
}
