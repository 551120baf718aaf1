/*
 * Answers child queries from the view's current rows and caches nothing. With no rows the
 * no-matches label is the single child, a rule that the count, the lookup and the reverse lookup
 * must all keep.
 */
#include "ui/HistoryListAccessible.h"

#include "ui/HistoryListView.h"
#include "ui/HistoryRowView.h"

#include <QLabel>

HistoryListAccessible::HistoryListAccessible(HistoryListView* list)
    : QAccessibleWidget(list, QAccessible::List) {
}

const HistoryListView& HistoryListAccessible::list() const {
    return *static_cast<const HistoryListView*>(widget());
}

int HistoryListAccessible::childCount() const {
    return list().rows().isEmpty() ? 1 : static_cast<int>(list().rows().size());
}

QAccessibleInterface* HistoryListAccessible::child(int index) const {
    const QList<HistoryRowView*>& rows = list().rows();
    // value() gives null for an index out of range, which ends as a null interface.
    QWidget* item =
        rows.isEmpty() && index == 0 ? static_cast<QWidget*>(list().noMatchesLabel()) : rows.value(index);
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

int HistoryListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (list().rows().isEmpty())
        return child->object() == list().noMatchesLabel() ? 0 : -1;
    // An object that is no row casts to null, which is not found and gives -1.
    return static_cast<int>(list().rows().indexOf(qobject_cast<HistoryRowView*>(child->object())));
}
