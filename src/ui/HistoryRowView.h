#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class Localizer;
class QToolButton;

// One history entry on one line: a truncated label over a whole-row paste button, then copy,
// paste and delete symbol buttons at the right edge. Every button reports the full stored text.
// The row is at least its given width and fills a wider menu.
class HistoryRowView : public QWidget {
    Q_OBJECT

public:
    using TextCallback = std::function<void(const QString&)>;
    struct Callbacks {
        TextCallback onCopy;
        TextCallback onPaste;
        TextCallback onDelete;
    };

    static constexpr int popupRowWidth = 400;
    static constexpr int menuRowWidth = 370;
    static constexpr int rowHeight = 34;
    static constexpr int buttonSide = 28;

    HistoryRowView(const Localizer& localizer, const QString& text, int rowWidth, Callbacks callbacks,
                   QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The one-line text as the row shows it, shortened to its width.
    QString shownText() const;
    // Copy, paste and delete, in that order.
    QList<QWidget*> actionButtons() const;

    // The one-line form of a text: line feeds and tabs become spaces, white space is trimmed from
    // both ends, and "Untitled" (localized) stands for nothing. Only a bounded prefix of a huge text
    // is looked at, since no row can show more.
    static QString displayText(const QString& text, const QString& untitled);
    // A bounded prefix of a text, ending with an ellipsis when cut.
    static QString boundedText(const QString& text);
    // A tooltip for a text: its bounded prefix shown as plain text in lines no wider than
    // toolTipWidth.
    static QString toolTipText(const QString& text);
    static constexpr int toolTipWidth = 400;

    void paste();
    void copyItem();
    void deleteItem();

    // Marks where the shown line holds one of these folded words.
    void markWords(const QStringList& words);
    // A line under the text in the row's tooltip, such as the keys that act on it. Where it wraps,
    // it does so only between pieces separated by " · ".
    void addToolTipLine(const QString& line);

    // The row that Enter, Control+Enter and Delete act on in the popup.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_isHighlighted; }

Q_SIGNALS:
    // The pointer came over the row, at this place on the screen.
    void pointerEntered(QPointF globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* iconButton(const QString& symbol, const QString& label, void (HistoryRowView::*action)());
    void layOut();

    QString m_text;
    Callbacks m_callbacks;
    QToolButton* m_rowButton = nullptr;
    ElidedLabel* m_label = nullptr;
    QWidget* m_copyButton = nullptr;
    QWidget* m_pasteButton = nullptr;
    QWidget* m_deleteButton = nullptr;
    bool m_isHighlighted = false;
};
