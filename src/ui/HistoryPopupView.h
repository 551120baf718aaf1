#pragma once

#include "model/ClipboardEntry.h"
#include "ui/HistoryRowView.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class Localizer;

// The history popup's content: a header with the name, the shortcut and a close button, a
// separator, then every entry as a row in a scrolling list, or the empty-history text.
class HistoryPopupView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 34;
    static constexpr int listHeight = 260;
    static constexpr int emptyTextHeight = 86;
    static constexpr int cornerRadius = 12;

    HistoryPopupView(const Localizer& localizer, HistoryRowView::Callbacks rowCallbacks,
                     std::function<void()> onClose, QWidget* parent = nullptr);

    void build(const QList<ClipboardEntry>& entries, const QString& shortcutTitle);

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

    const Localizer& m_localizer;
    HistoryRowView::Callbacks m_rowCallbacks;
    std::function<void()> m_onClose;
};
