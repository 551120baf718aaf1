#pragma once

#include <QSize>
#include <QWidget>

// The popup's window: frameless, above other windows, shown without taking the focus from the
// application in front, yet able to take the keyboard when clicked. Its corners are see-through;
// the content paints the rounded backdrop.
class HistoryPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize initialSize{430, 380};
    static constexpr QSize sizeWithEntries{430, 360};
    static constexpr QSize sizeWithoutEntries{430, 170};

    HistoryPanel();

    // Replaces the previous content, which is deleted later (one of its buttons may be the caller).
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content = nullptr;
};
