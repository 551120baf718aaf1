#include "ui/HistoryRowView.h"

#include "i18n/Localizer.h"
#include "model/TextFolding.h"
#include "model/UnicodeText.h"
#include "ui/AccessibleViewFactory.h"
#include "ui/ElidedLabel.h"
#include "ui/SymbolIcon.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>

namespace {

// More characters than any row can show at its width; a text is never read beyond this for display.
constexpr qsizetype displayPrefixLength = 400;
// A tooltip of megabytes helps nobody: this many characters or lines at most.
constexpr qsizetype toolTipPrefixLength = 1000;
constexpr qsizetype toolTipMaxLines = 20;
constexpr int iconSide = 16;
constexpr int edgeMargin = 8;
constexpr int buttonGap = 4;
constexpr int highlightRadius = 6;
constexpr qreal highlightAlpha = 0.18;

// A prefix that does not end in the first half of a surrogate pair.
QString prefix(const QString& text, qsizetype start, qsizetype length) {
    QString part = text.mid(start, length);
    if (!part.isEmpty() && part.back().isHighSurrogate())
        part.chop(1);
    return part;
}

// Where the text's first non-blank stretch may begin, skipping leading blank chunks.
qsizetype firstNonBlankChunk(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && UnicodeText::isBlank(text.mid(start, displayPrefixLength)))
        start += displayPrefixLength;
    return start;
}

// The text with a line break wherever a line would be wider than the width in this font: between
// words where it can, anywhere in a word longer than a line.
QString wrapped(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const qsizetype linesBefore = lines.size();
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (lines.size() == linesBefore)
            lines.append(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

// The row's own highlight shows where it is: the button draws nothing, not even under the pointer.
class RowButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

HistoryRowView::HistoryRowView(const Localizer& localizer, const QString& text, int rowWidth,
                               Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_callbacks(std::move(callbacks)) {
    AccessibleViewFactory::install();
    setMinimumSize(rowWidth, rowHeight);
    setMaximumHeight(rowHeight);
    const QString toolTip = toolTipText(m_text);

    auto* rowButton = new RowButton(this);
    rowButton->setObjectName(QStringLiteral("rowButton"));
    rowButton->setToolTip(toolTip);
    connect(rowButton, &QToolButton::clicked, this, &HistoryRowView::paste);

    auto* label = new ElidedLabel(displayText(m_text, localizer.localized(LocalizedTextKey::untitled)), this);
    label->setObjectName(QStringLiteral("label"));
    QFont labelFont = label->font();
    labelFont.setPixelSize(13);
    label->setFont(labelFont);
    // The label lies over the row button; clicks and tooltips go through it to the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowButton->setAccessibleName(label->text());

    auto* copy = iconButton(QStringLiteral("doc.on.doc"), localizer.localized(LocalizedTextKey::copyLabel),
                            &HistoryRowView::copyItem);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto* paste = iconButton(QStringLiteral("arrow.down.doc"),
                             localizer.localized(LocalizedTextKey::pasteLabel), &HistoryRowView::paste);
    paste->setObjectName(QStringLiteral("pasteButton"));
    auto* remove = iconButton(QStringLiteral("trash"), localizer.localized(LocalizedTextKey::deleteLabel),
                              &HistoryRowView::deleteItem);
    remove->setObjectName(QStringLiteral("deleteButton"));
    m_rowButton = rowButton;
    m_label = label;
    m_copyButton = copy;
    m_pasteButton = paste;
    m_deleteButton = remove;
    resize(rowWidth, rowHeight);
    layOut();
}

QString HistoryRowView::displayText(const QString& text, const QString& untitled) {
    QString shown = prefix(text, firstNonBlankChunk(text), displayPrefixLength);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    shown = UnicodeText::trimmed(shown);
    return shown.isEmpty() ? untitled : shown;
}

QString HistoryRowView::boundedText(const QString& text) {
    qsizetype end = std::min(text.size(), toolTipPrefixLength);
    // Never searched past the prefix: a long text without line breaks would be read whole.
    const QStringView head = QStringView(text).first(end);
    qsizetype lineBreak = -1;
    for (qsizetype line = 0; line < toolTipMaxLines; ++line) {
        lineBreak = head.indexOf(QLatin1Char('\n'), lineBreak + 1);
        if (lineBreak < 0 || lineBreak >= end)
            break;
        if (line == toolTipMaxLines - 1)
            end = lineBreak;
    }
    QString shown = prefix(text, 0, end);
    if (shown.size() < text.size())
        shown += QChar(0x2026);
    return shown;
}

QString HistoryRowView::toolTipText(const QString& text) {
    // Escaped rich text, so that a copied "<b>" shows as written. Qt would wrap a long line, a URL
    // say, into a narrow block of its own choosing: the lines are broken here at the tooltip's
    // width instead, and kept as they are. A text's closing line breaks would show as blank lines.
    QString shown = boundedText(text);
    while (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    return QStringLiteral("<p style=\"white-space:pre; margin:0\">") +
           wrapped(shown, QToolTip::font(), toolTipWidth).toHtmlEscaped() + QStringLiteral("</p>");
}

QString HistoryRowView::shownText() const {
    return m_label->shownText();
}

QList<QWidget*> HistoryRowView::actionButtons() const {
    return {m_copyButton, m_pasteButton, m_deleteButton};
}

void HistoryRowView::paste() {
    m_callbacks.onPaste(m_text);
}

void HistoryRowView::copyItem() {
    m_callbacks.onCopy(m_text);
}

void HistoryRowView::deleteItem() {
    m_callbacks.onDelete(m_text);
}

void HistoryRowView::markWords(const QStringList& words) {
    m_label->setMarks(words.isEmpty() ? QList<TextFolding::Range>()
                                      : TextFolding::occurrences(m_label->text(), words));
}

void HistoryRowView::addToolTipLine(const QString& line) {
    const QString separator = QStringLiteral(" · ");
    QStringList pieces = line.split(separator);
    for (QString& piece : pieces)
        piece = QStringLiteral("<nobr>") + piece.toHtmlEscaped() + QStringLiteral("</nobr>");
    m_rowButton->setToolTip(m_rowButton->toolTip() + QStringLiteral("<hr>") + pieces.join(separator));
}

void HistoryRowView::setHighlighted(bool highlighted) {
    if (m_isHighlighted == highlighted)
        return;
    m_isHighlighted = highlighted;
    update();
}

void HistoryRowView::paintEvent(QPaintEvent*) {
    if (!m_isHighlighted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(highlightAlpha);
    painter.setBrush(highlight);
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), highlightRadius, highlightRadius);
}

void HistoryRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    Q_EMIT pointerEntered(event->globalPosition());
}

QToolButton* HistoryRowView::iconButton(const QString& symbol, const QString& label,
                                        void (HistoryRowView::*action)()) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, palette().color(QPalette::PlaceholderText)));
    button->setIconSize({iconSide, iconSide});
    button->setToolTip(label);
    button->setAccessibleName(label);
    connect(button, &QToolButton::clicked, this, action);
    return button;
}

void HistoryRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void HistoryRowView::layOut() {
    // From the right edge: a margin, three square buttons with small gaps, a margin, then the text
    // area filling the rest.
    const int top = (rowHeight - buttonSide) / 2;
    const int removeX = width() - edgeMargin - buttonSide;
    const int pasteX = removeX - buttonGap - buttonSide;
    const int copyX = pasteX - buttonGap - buttonSide;
    const QRect textArea(edgeMargin, 0, copyX - edgeMargin - edgeMargin, rowHeight);
    m_rowButton->setGeometry(textArea);
    m_label->setGeometry(textArea);
    m_copyButton->setGeometry(copyX, top, buttonSide, buttonSide);
    m_pasteButton->setGeometry(pasteX, top, buttonSide, buttonSide);
    m_deleteButton->setGeometry(removeX, top, buttonSide, buttonSide);
}
