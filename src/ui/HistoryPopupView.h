#pragma once

#include "model/ClipboardEntry.h"
#include "model/KeyboardShortcut.h"
#include "ui/HistoryRowView.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HistoryListView;
class HistorySearch;
class HotKeyService;
class QLabel;
class Localizer;
class QScrollArea;

// The history popup's content: a header with the name, the shortcut and a close button, a
// separator, then every entry as a row in a scrolling list, or the empty-history text. From the
// keyboard: arrows, Page Up and Down, Home and End move a highlight over the rows; Enter pastes the
// highlighted row, Control+Enter or Control+C copies it, Delete deletes it; Alt+1 to Alt+9 paste
// the first nine rows; Escape closes. Typing filters the rows: the header shows the query in place
// of the name, and only entries that hold every word of it, without case or accents, are listed,
// with the words marked; Backspace edits the query, and Escape clears it before it closes.
class HistoryPopupView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 34;
    static constexpr int listHeight = 260;
    static constexpr int emptyTextHeight = 86;
    static constexpr int cornerRadius = 12;
    // The rows a Page Up or Page Down moves over: those the list shows at once.
    static constexpr int rowsPerPage = listHeight / HistoryRowView::rowHeight;

    HistoryPopupView(const HotKeyService& hotKeys, const Localizer& localizer,
                     HistoryRowView::Callbacks rowCallbacks, std::function<void()> onClose,
                     QWidget* parent = nullptr);
    ~HistoryPopupView() override;

    // Highlights the first row.
    void build(const QList<ClipboardEntry>& entries, const QString& shortcutTitle);
    // While the popup holds the keyboard the desktop sees no global shortcut: a press of it here
    // does what the shortcut does.
    void setShortcutAction(const KeyboardShortcut& shortcut, std::function<void()> action);

    // Keeps the query and the highlight of the view this one replaces.
    void continueFrom(const HistoryPopupView& previous);

    const QString& query() const;
    // True while the view searches for a query, in slices between other events; the rows show the
    // last result meanwhile.
    bool isBusy() const { return m_workTimer.isActive(); }

    // The highlighted row, or -1 when there is none.
    int highlightedRow() const { return m_highlighted; }

    // The close button's action.
    void close();

    // True while one of the view's actions runs, such as a row's delete: the view must outlive it.
    bool isDelivering() const { return m_delivering > 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header(const QString& shortcutTitle);
    QWidget* searchGlyph();
    QWidget* separator();
    QWidget* list();
    QWidget* emptyText();
    // True when the key means something here.
    bool actOnKey(const QKeyEvent& event);
    bool isShortcut(const QKeyEvent& event) const;
    // 1 to 9 for a key of the digit row, whatever the layout puts on it.
    std::optional<int> digitKey(const QKeyEvent& event) const;
    // True when the key typed into or edited the query.
    bool editQuery(const QKeyEvent& event, Qt::KeyboardModifiers modifiers);
    // The kept texts name the rows to highlight, the first found; otherwise the first row is.
    void setQuery(const QString& query, const QStringList& keptTexts = {});
    // What the header shows for the query: a long one shortened at its start to fit.
    QString title(const QString& query) const;
    // Searches a slice more, and the rows follow once the search has ended.
    void workOn();
    // Shows these entries' rows, in order, and hides the rest.
    void showRows(const QList<qsizetype>& indices);
    // The highlighted row's text, then those after it, then those before it, nearest first.
    QStringList highlightedAndNeighbours() const;
    int keptRow() const;
    // As in a menu, the pointer moves the highlight.
    void followPointer(HistoryRowView* row, QPointF pointer);
    void highlight(int row, bool reveal = true);
    HistoryRowView* highlightedRowView() const;
    // Tells assistive technology which row is highlighted.
    void tellHighlight();
    void deliver(const std::function<void()>& action);
    HistoryRowView::TextCallback delivered(HistoryRowView::TextCallback callback);

    const HotKeyService& m_hotKeys;
    const Localizer& m_localizer;
    HistoryRowView::Callbacks m_rowCallbacks;
    std::function<void()> m_onClose;
    KeyboardShortcut m_shortcut;
    std::function<void()> m_shortcutAction;
    QList<ClipboardEntry> m_entries;
    std::unique_ptr<HistorySearch> m_search;
    QTimer m_workTimer;
    QLabel* m_title = nullptr;
    QLabel* m_shortcutLabel = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    HistoryListView* m_list = nullptr;
    // A row per entry, and the rows shown, in order.
    QList<HistoryRowView*> m_allRows;
    QList<HistoryRowView*> m_rows;
    int m_highlighted = -1;
    QStringList m_keptTexts;
    // Where the pointer rested when the rows last changed under it, or when it last moved the
    // highlight.
    QPointF m_restingPointer;
    int m_delivering = 0;
    // Screen readers hear of the highlight once the user sees the view, or has pressed a key in it.
    bool m_tellsHighlight = false;
    bool m_isContinued = false;
};
