#include "ui/HistoryListView.h"

#include "ui/AccessibleViewFactory.h"
#include "ui/HistoryRowView.h"

#include <QAccessible>
#include <QLabel>

HistoryListView::HistoryListView(QLabel* noMatches, int emptyHeight, const QString& keysHint, QWidget* parent)
    : QWidget(parent)
    , m_noMatches(noMatches)
    , m_emptyHeight(emptyHeight) {
    AccessibleViewFactory::install();
    m_noMatches->setParent(this);
    // Said once for the list, not again for every row.
    setAccessibleDescription(keysHint);
}

void HistoryListView::showRows(const QList<HistoryRowView*>& rows) {
    // Rows are placed arithmetically, so no layout pass is spent on a key.
    for (HistoryRowView* row : std::as_const(m_rows))
        row->hide();
    m_rows = rows;
    int top = 0;
    for (HistoryRowView* row : rows) {
        row->move(0, top);
        row->show();
        top += HistoryRowView::rowHeight;
    }
    setFixedSize(HistoryRowView::popupRowWidth, rows.isEmpty() ? m_emptyHeight : top);
    m_noMatches->setVisible(rows.isEmpty());
    QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}
