#pragma once

#include <QAccessibleWidget>

class HistoryListView;

// The popup's list as screen readers see it: the rows a search shows, in the order shown, or the
// no-matches text when there are none. Hidden rows are left out.
class HistoryListAccessible : public QAccessibleWidget {
public:
    explicit HistoryListAccessible(HistoryListView* list);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    const HistoryListView& list() const;
};
