#pragma once

#include "model/KeyboardShortcut.h"

#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class HotKeyService;
class Localizer;
class QKeyEvent;

// The button that records a new global shortcut: a click starts listening to the next key press,
// with the keyboard held; Escape, hiding the button or leaving its window cancels, and the button
// shows the shortcut again; a press without Command (Super), Option (Alt) or Control is refused
// with a beep. The button stores nothing: it reports to its owner.
class ShortcutRecorderButton : public QPushButton {
    Q_OBJECT

public:
    using RecordCallback = std::function<void(const KeyboardShortcut&)>;
    using RecordingChangedCallback = std::function<void(bool)>;
    using BeepCallback = std::function<void()>;

    static constexpr quint32 escapeKeyCode = 53;

    ShortcutRecorderButton(const HotKeyService& hotKeys, const Localizer& localizer, RecordCallback onRecord,
                           RecordingChangedCallback onRecordingChanged, BeepCallback beep,
                           QWidget* parent = nullptr);
    // Ends a recording in progress, which the owner hears of.
    ~ShortcutRecorderButton() override;

    // Shows the shortcut's title as written.
    void showShortcut(const QString& title);
    bool isRecording() const { return m_isRecording; }
    void startRecording();
    // Ends a recording, if one is in progress.
    void stopRecording();

    // The Carbon mask of Qt's modifiers: Meta (Super on X11) is Command, Alt is Option.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);
    // A key's name for a key that types nothing, white space, or what another key types too;
    // otherwise the key's text as if no modifier but Shift were held, upper-cased.
    static QString keyText(const QKeyEvent& event, quint32 keyCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Ends a recording without a new shortcut.
    void cancelRecording();
    void display(const QString& text, const QString& description);
    void record(const QKeyEvent& event);

    const HotKeyService& m_hotKeys;
    const Localizer& m_localizer;
    RecordCallback m_onRecord;
    RecordingChangedCallback m_onRecordingChanged;
    BeepCallback m_beep;
    bool m_isRecording = false;
    QString m_shortcutTitle;
};
