/*
 * Answers a screen reader's questions by asking the row afresh each time, so nothing kept here
 * goes stale when the highlight or the width changes. A press goes back to the row as a paste.
 */
#include "ui/HistoryRowAccessible.h"

#include "ui/HistoryRowView.h"

HistoryRowAccessible::HistoryRowAccessible(HistoryRowView* row)
    : QAccessibleWidget(row, QAccessible::ListItem) {
}

HistoryRowView* HistoryRowAccessible::row() const {
    // The cast holds because the constructor takes nothing but a HistoryRowView.
    return static_cast<HistoryRowView*>(widget());
}

QString HistoryRowAccessible::text(QAccessible::Text kind) const {
    switch (kind) {
    case QAccessible::Name:
        return row()->shownText();
    case QAccessible::Description: {
        // The text beyond what the row shows, as a tooltip would give it, but without markup.
        const QString whole = HistoryRowView::boundedText(row()->text());
        // Empty when the row already shows everything, so the text isn't given twice. A copied
        // "a", line break, "b" shows as "a b", so it differs and is described.
        return whole == row()->shownText() ? QString() : whole;
    }
    default:
        return QAccessibleWidget::text(kind);
    }
}

QAccessible::State HistoryRowAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = true;
    state.selectable = true;
    // Follows the highlight, whatever focus the base class reported for the widget.
    state.focused = row()->isHighlighted();
    state.selected = row()->isHighlighted();
    return state;
}

int HistoryRowAccessible::childCount() const {
    return static_cast<int>(row()->actionButtons().size());
}

QAccessibleInterface* HistoryRowAccessible::child(int index) const {
    // An index out of range gives null here, not a failed assertion.
    QWidget* button = row()->actionButtons().value(index);
    return button ? QAccessible::queryAccessibleInterface(button) : nullptr;
}

int HistoryRowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    // Gives -1 for an object that isn't one of the three buttons.
    return static_cast<int>(row()->actionButtons().indexOf(child->object()));
}

QStringList HistoryRowAccessible::actionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void HistoryRowAccessible::doAction(const QString& actionName) {
    // Pressing the item does what a click on it does.
    if (actionName == QAccessibleActionInterface::pressAction())
        row()->paste();
}
