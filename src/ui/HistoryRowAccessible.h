#pragma once

#include <QAccessibleWidget>

class HistoryRowView;

// A history row as screen readers see it: a list item named by its text as shown, focused and
// selected while highlighted, whose children are its copy, paste and delete buttons. The whole-row
// button and the label under it would only repeat the item.
class HistoryRowAccessible : public QAccessibleWidget {
public:
    explicit HistoryRowAccessible(HistoryRowView* row);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    HistoryRowView* row() const;
};
