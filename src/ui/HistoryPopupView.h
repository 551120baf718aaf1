#pragma once

#include "model/ClipboardEntry.h"
#include "ui/HistoryRowView.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class Localizer;
class QScrollArea;

// The history popup's content: a header with the name, the shortcut and a close button, a
// separator, then every entry as a row in a scrolling list, or the empty-history text. From the
// keyboard: arrows, Page Up and Down, Home and End move a highlight over the rows; Enter pastes the
// highlighted row, Control+Enter or Control+C copies it, Delete deletes it; Alt+1 to Alt+9 paste
// the first nine rows; Escape closes.
class HistoryPopupView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 34;
    static constexpr int listHeight = 260;
    static constexpr int emptyTextHeight = 86;
    static constexpr int cornerRadius = 12;
    // The rows a Page Up or Page Down moves over: those the list shows at once.
    static constexpr int rowsPerPage = listHeight / HistoryRowView::rowHeight;

    HistoryPopupView(const Localizer& localizer, HistoryRowView::Callbacks rowCallbacks,
                     std::function<void()> onClose, QWidget* parent = nullptr);

    // Highlights the first row.
    void build(const QList<ClipboardEntry>& entries, const QString& shortcutTitle);
    // Keeps the highlight where it was in the view this one replaces.
    void continueFrom(const HistoryPopupView& previous);

    // The highlighted row, or -1 when there is none.
    int highlightedRow() const { return m_highlighted; }

    // The close button's action.
    void close();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header(const QString& shortcutTitle);
    QWidget* separator();
    QWidget* list(const QList<ClipboardEntry>& entries);
    QWidget* emptyText();
    // True when the key means something here.
    bool actOnKey(const QKeyEvent& event);
    void highlight(int row);
    HistoryRowView* highlightedRowView() const;

    const Localizer& m_localizer;
    HistoryRowView::Callbacks m_rowCallbacks;
    std::function<void()> m_onClose;
    QScrollArea* m_scrollArea = nullptr;
    QList<HistoryRowView*> m_rows;
    int m_highlighted = -1;
};
