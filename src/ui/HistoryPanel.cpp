#include "ui/HistoryPanel.h"

#include "ui/HistoryPopupView.h"

#include <QBitmap>
#include <QPainter>
#include <QVBoxLayout>

HistoryPanel::HistoryPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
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
