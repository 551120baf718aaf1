#include "ui/HistoryPanel.h"

#include "ui/AccessibleViewFactory.h"
#include "ui/HistoryPopupView.h"

#include <QBitmap>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

constexpr int grabAttempts = 40;
constexpr int grabRetryMilliseconds = 50;

} // namespace

HistoryPanel::HistoryPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    AccessibleViewFactory::install();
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
    QWidget* previous = std::exchange(m_content, content);
    layout()->addWidget(content);
    // Only inside this window does the new content's grab reach the desktop; it takes over the
    // grab before the old content, hidden or deleted, would drop it.
    if (isVisible())
        takeKeyboard();
    if (previous)
        remove(previous);
    // Until the layout's next pass the old content's minimum size would hold back a shrinking resize.
    layout()->activate();
    // Escape goes to the content once the user clicks the panel.
    content->setFocus();
}

void HistoryPanel::remove(QWidget* previous) {
    auto* previousView = qobject_cast<HistoryPopupView*>(previous);
    auto* nextView = qobject_cast<HistoryPopupView*>(m_content);
    if (isVisible() && previousView && nextView)
        nextView->continueFrom(*previousView);
    layout()->removeWidget(previous);
    previous->hide();
    // Freed at once, so that a flood of rebuilds holds one old content at most; but a view whose
    // own action led here is still on the stack.
    if (previousView && previousView->isDelivering())
        previous->deleteLater();
    else
        delete previous;
}

void HistoryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeKeyboard();
}

void HistoryPanel::takeKeyboard() {
    if (m_content)
        m_content->grabKeyboard();
    m_grabAttemptsLeft = grabAttempts;
    grabKeyboardAgain();
}

void HistoryPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_grabAttemptsLeft = 0;
    if (QWidget* grabber = QWidget::keyboardGrabber(); grabber && isAncestorOf(grabber))
        grabber->releaseKeyboard();
}

void HistoryPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        Q_EMIT deactivated();
}

void HistoryPanel::grabKeyboardAgain() {
    QWindow* window = windowHandle();
    if (!isVisible() || !window || m_grabAttemptsLeft <= 0 || window->setKeyboardGrabEnabled(true))
        return;
    --m_grabAttemptsLeft;
    QTimer::singleShot(grabRetryMilliseconds, this, &HistoryPanel::grabKeyboardAgain);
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
