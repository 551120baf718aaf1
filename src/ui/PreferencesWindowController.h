#pragma once

#include "i18n/LocalizedTextKey.h"

#include <QWidget>

#include <functional>
#include <optional>

class DefaultsStore;
class HistoryStore;
class HotKeyService;
struct KeyboardShortcut;
class Localizer;
class QCheckBox;
class QComboBox;
class QLabel;
class ShortcutRecorderButton;
class ShortcutSetting;

// The settings window: language, global shortcut, history capacity and automatic pasting. Every
// change is stored at once and reported through onChange; there is no OK or Cancel.
class PreferencesWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{460, 270};

    PreferencesWindowController(ShortcutSetting& shortcut, const HotKeyService& hotKeys, HistoryStore& store,
                                DefaultsStore& defaults, Localizer& localizer, std::function<void()> beep,
                                std::function<void()> onChange);
    ~PreferencesWindowController() override;

    // Brings every changing text and value up to date. The row labels are not among them: they
    // keep the language of the window's first opening.
    void reload();
    // Reloads, then shows the window where it was left, in front and with the keyboard.
    void showWindow();

    void changeLanguage();
    void changeCapacity();
    void toggleAutoPaste();

    QComboBox* languagePopup() const { return m_languagePopup; }
    ShortcutRecorderButton* shortcutRecorder() const { return m_shortcutRecorder; }
    QComboBox* capacityPopup() const { return m_capacityPopup; }
    QCheckBox* autoPasteCheckbox() const { return m_autoPasteCheckbox; }

private:
    QLabel* label(LocalizedTextKey key);
    void buildContent();
    void fitHeight();
    std::optional<LocalizedTextKey> shortcutNote() const;
    void recordShortcut(const KeyboardShortcut& shortcut);
    void recordingChanged(bool isRecording);

    ShortcutSetting& m_shortcut;
    HistoryStore& m_store;
    DefaultsStore& m_defaults;
    Localizer& m_localizer;
    std::function<void()> m_onChange;
    QComboBox* m_languagePopup;
    ShortcutRecorderButton* m_shortcutRecorder;
    QLabel* m_shortcutNote;
    QComboBox* m_capacityPopup;
    QCheckBox* m_autoPasteCheckbox;
};
