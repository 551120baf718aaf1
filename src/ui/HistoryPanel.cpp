#include "ui/HistoryPanel.h"

#include "ui/HistoryPopupView.h"

#include <QBitmap>
#include <QPainter>
#include <QVBoxLayout>

HistoryPanel::HistoryPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt shows tooltips in the active window only, and the popup leaves the focus where it was.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Tavrel"));
    resize(initialSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HistoryPanel::setContentView(QWidget* content) {
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    layout()->addWidget(content);
    // Until the layout's next pass the old content's minimum size would hold back a shrinking resize.
    layout()->activate();
    // Escape goes to the content once the user clicks the panel.
    content->setFocus();
}

void HistoryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositing manager the see-through corners would show black: cut them off.
    // The shape is drawn like the backdrop, so the mask keeps exactly the pixels it covers.
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(rect(), HistoryPopupView::cornerRadius, HistoryPopupView::cornerRadius);
    painter.end();
    setMask(shape);
}
