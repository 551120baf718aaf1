#pragma once

#include <QList>
#include <QWidget>

class HistoryRowView;
class QLabel;

// The popup's scrolling document: the rows a search shows, stacked in order, or a text saying
// nothing matched. Screen readers see it as a list of those rows.
class HistoryListView : public QWidget {
    Q_OBJECT

public:
    // The no-matches text becomes a child of the list, which is this tall while it shows.
    HistoryListView(QLabel* noMatches, int emptyHeight, const QString& keysHint, QWidget* parent = nullptr);

    // Shows these rows, children of this list, in order, and hides the others shown before.
    void showRows(const QList<HistoryRowView*>& rows);
    const QList<HistoryRowView*>& rows() const { return m_rows; }
    QLabel* noMatchesLabel() const { return m_noMatches; }

private:
    QLabel* m_noMatches;
    int m_emptyHeight;
    QList<HistoryRowView*> m_rows;
};
