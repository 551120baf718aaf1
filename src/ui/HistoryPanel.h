#pragma once

#include <QSize>
#include <QWidget>

// The popup's window: frameless, above other windows, shown without taking the focus from the
// application in front. While shown it takes the keyboard as a menu does, so that the application
// in front stays active for the paste. Its corners are see-through; the content paints the rounded
// backdrop.
class HistoryPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize initialSize{430, 380};
    static constexpr QSize sizeWithEntries{430, 360};
    static constexpr QSize sizeWithoutEntries{430, 170};

    HistoryPanel();

    // Replaces the previous content, which is deleted at once, or on the next turn of the loop
    // when one of its actions is the caller.
    // While shown, a new history view goes on from where the old one was.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

Q_SIGNALS:
    // Another window took the focus from the popup.
    void deactivated();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Hides and frees the content that the new one replaced.
    void remove(QWidget* previous);
    // The keyboard goes to the content, as to an open menu.
    void takeKeyboard();
    // The desktop refuses the grab while another program holds the keyboard, as the shortcut's
    // own keys may still do: it is asked again for a while.
    void grabKeyboardAgain();

    QWidget* m_content = nullptr;
    int m_grabAttemptsLeft = 0;
};
