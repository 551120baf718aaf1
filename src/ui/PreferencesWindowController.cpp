/*
 * Builds the settings form once and then refills it from the stored values whenever something
 * changes. A user's choice goes from a widget's signal to its handler, into the defaults, the
 * localizer or the shortcut setting, and then out through m_onChange. The connected signals are
 * those Qt emits for user actions, not for values set by code, so reload can clear and reselect
 * without setting off the handlers. The shortcut takes a longer path: the recorder reports when it
 * starts and stops, which suspends and resumes the registration, and hands over the new
 * combination in between.
 */
#include "ui/PreferencesWindowController.h"

#include "i18n/Localizer.h"
#include "model/AppName.h"
#include "model/DefaultsStore.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"
#include "ui/AccessibleViewFactory.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/ShortcutSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <utility>

namespace {

constexpr int gridSpacing = 14;
constexpr int stackSpacing = 18;
constexpr QMargins stackMargins{28, 26, 28, 24};

// Works on a copy of the widget's own font, so family and style stay and only size and weight
// change.
QFont pixelFont(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// The setting, store, defaults and localizer are kept as references and must outlive the window.
// The recorder's callbacks capture this object before its later members exist, which works because
// the recorder calls them only once a recording starts or ends.
PreferencesWindowController::PreferencesWindowController(ShortcutSetting& shortcut,
                                                         const HotKeyService& hotKeys, HistoryStore& store,
                                                         DefaultsStore& defaults, Localizer& localizer,
                                                         std::function<void()> beep,
                                                         std::function<void()> onChange)
    : m_shortcut(shortcut)
    , m_store(store)
    , m_defaults(defaults)
    , m_localizer(localizer)
    , m_onChange(std::move(onChange))
    , m_languagePopup(new QComboBox(this))
    , m_shortcutRecorder(new ShortcutRecorderButton(
          hotKeys, localizer, [this](const KeyboardShortcut& shortcut) { recordShortcut(shortcut); },
          [this](bool isRecording) { recordingChanged(isRecording); }, std::move(beep), this))
    , m_shortcutNote(new QLabel(this))
    , m_capacityPopup(new QComboBox(this))
    , m_autoPasteCheckbox(new QCheckBox(this)) {
    AccessibleViewFactory::install();
    // A fixed-size window: window managers offer to maximize unless the flags leave that out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setFixedSize(windowSize);
    m_shortcutNote->setFont(pixelFont(m_shortcutNote->font(), 11, QFont::Normal));
    m_shortcutNote->setWordWrap(true);
    m_shortcutNote->setForegroundRole(QPalette::PlaceholderText);
    setWindowTitle(m_localizer.preferencesWindowTitle());
    // Centred by the smallest window size, before reload can make the window taller; extra height
    // then grows downwards. In a usable area of 1920 by 1040 at the origin, the centre is (959,
    // 519) and the window's corner lands at (730, 385).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    buildContent();
    connect(m_languagePopup, &QComboBox::activated, this, &PreferencesWindowController::changeLanguage);
    connect(m_capacityPopup, &QComboBox::activated, this, &PreferencesWindowController::changeCapacity);
    connect(m_autoPasteCheckbox, &QCheckBox::clicked, this, &PreferencesWindowController::toggleAutoPaste);
    // Comes after buildContent, because fitHeight measures the layout made there.
    reload();
}

// Qt deletes the recorder, a child widget, in the base destructor, when m_onChange and the other
// members here are already gone. Stopping now clears its recording flag, so the stop in the
// recorder's own destructor finds nothing to report.
PreferencesWindowController::~PreferencesWindowController() {
    // The recorder's callbacks reach into this object: end a recording while it is still whole.
    m_shortcutRecorder->stopRecording();
}

void PreferencesWindowController::reload() {
    setWindowTitle(m_localizer.preferencesWindowTitle());
    m_autoPasteCheckbox->setText(m_localizer.localized(LocalizedTextKey::autoPasteOption));
    m_autoPasteCheckbox->setChecked(Preferences::autoPasteEnabled.valueIn(m_defaults));

    // Emptied before filling, so repeated reloads add no duplicates. Each item carries its raw
    // value, which is what the selection and changeLanguage go by; the visible name is only for
    // show.
    m_languagePopup->clear();
    for (const AppLanguage language : AppLanguages::allCases)
        m_languagePopup->addItem(m_localizer.displayName(language), AppLanguages::rawValue(language));
    m_languagePopup->setCurrentIndex(
        m_languagePopup->findData(AppLanguages::rawValue(m_localizer.language())));

    m_shortcutRecorder->showShortcut(m_shortcut.shortcut().title());
    const std::optional<LocalizedTextKey> note = shortcutNote();
    // Text and visibility are settled before fitHeight, since a hidden note takes no height and a
    // shown one needs as many lines as its text wraps to.
    m_shortcutNote->setText(note ? m_localizer.localized(*note) : QString());
    m_shortcutNote->setHidden(!note);
    fitHeight();

    m_capacityPopup->clear();
    for (const int capacity : Preferences::capacityChoices)
        m_capacityPopup->addItem(QString::number(capacity), capacity);
    // A capacity that is not among the choices gives index -1, which leaves the box without a
    // selection.
    m_capacityPopup->setCurrentIndex(
        m_capacityPopup->findData(Preferences::historyCapacity.valueIn(m_defaults)));
}

void PreferencesWindowController::showWindow() {
    reload();
    show();
    raise();
    activateWindow();
}

void PreferencesWindowController::changeLanguage() {
    const QVariant rawValue = m_languagePopup->currentData();
    // Without a current item the data is an invalid variant, which this check turns away.
    if (rawValue.typeId() != QMetaType::QString)
        return;
    const std::optional<AppLanguage> language = AppLanguages::fromRawValue(rawValue.toString());
    if (!language)
        return;
    // The language changes first, because reload takes its texts from the localizer. The reload
    // also refills the box whose signal is being handled, so nothing is read from it afterwards.
    m_localizer.setLanguage(*language);
    reload();
    m_onChange();
}

void PreferencesWindowController::changeCapacity() {
    const QVariant capacity = m_capacityPopup->currentData();
    if (capacity.typeId() != QMetaType::Int)
        return;
    // Stored before the trim: trimToCapacity is given no number, so the new capacity has to be in
    // place by then.
    Preferences::historyCapacity.storeIn(m_defaults, capacity.toInt());
    m_store.trimToCapacity();
    m_onChange();
}

void PreferencesWindowController::toggleAutoPaste() {
    // Qt flips the box before it emits clicked, so isChecked is already the new choice.
    Preferences::autoPasteEnabled.storeIn(m_defaults, m_autoPasteCheckbox->isChecked());
    m_onChange();
}

QLabel* PreferencesWindowController::label(LocalizedTextKey key) {
    auto* rowLabel = new QLabel(m_localizer.localized(key), this);
    rowLabel->setFont(pixelFont(rowLabel->font(), 13, QFont::Medium));
    rowLabel->setForegroundRole(QPalette::PlaceholderText);
    return rowLabel;
}

// Called once, from the constructor. Texts set here are not touched by reload, while the controls
// placed here get their values from it.
void PreferencesWindowController::buildContent() {
    auto* heading = new QLabel(appName, this);
    heading->setFont(pixelFont(heading->font(), 22, QFont::DemiBold));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gridSpacing);
    grid->setVerticalSpacing(gridSpacing);
    const std::array<std::pair<LocalizedTextKey, QWidget*>, 3> rows = {{
        {LocalizedTextKey::languageLabel, m_languagePopup},
        {LocalizedTextKey::globalShortcutLabel, m_shortcutRecorder},
        {LocalizedTextKey::historyCapacityLabel, m_capacityPopup},
    }};
    // Counts grid rows rather than controls, because the note takes one of its own: language 0,
    // shortcut 1, note 2, capacity 3.
    int row = 0;
    for (const auto& [key, control] : rows) {
        QLabel* rowLabel = label(key);
        // Screen readers know the control by its label rather than its value: a button as its name,
        // a combo box on Linux, whose name is its value as in GTK, through the label relation.
        rowLabel->setBuddy(control);
        control->setAccessibleName(rowLabel->text());
        grid->addWidget(rowLabel, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(control, row++, 1);
        // Under the recorder; while hidden, its row is empty and takes no room.
        if (control == m_shortcutRecorder)
            grid->addWidget(m_shortcutNote, row++, 1);
    }
    // The controls' column takes all the spare width; the labels keep their natural one.
    grid->setColumnStretch(1, 1);

    // Given the window as parent, this becomes the layout that fitHeight measures.
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(stackSpacing);
    stack->setContentsMargins(stackMargins);
    stack->addWidget(heading, 0, Qt::AlignLeft);
    stack->addLayout(grid);
    stack->addWidget(m_autoPasteCheckbox, 0, Qt::AlignLeft);
    stack->addStretch();
}

// The width stays; a long note under the shortcut makes the window taller rather than being cut.
void PreferencesWindowController::fitHeight() {
    // The wrapped note makes the height depend on the width. A needed height of 300 gives a window
    // of 460 by 300; 250, or no usable answer, gives 460 by 270, so the window also shrinks back
    // once the note is gone.
    const int needed = layout() ? layout()->totalHeightForWidth(windowSize.width()) : 0;
    setFixedSize(windowSize.width(), std::max(windowSize.height(), needed));
}

// What the user must know about the shortcut, if anything: a desktop that does not pass it on
// everywhere, else a combination another program holds.
std::optional<LocalizedTextKey> PreferencesWindowController::shortcutNote() const {
    if (m_shortcut.needsDesktopBinding())
        return LocalizedTextKey::shortcutNeedsDesktopBinding;
    if (m_shortcut.isRefused())
        return LocalizedTextKey::shortcutInUse;
    return std::nullopt;
}

// The recorder calls this while it is still recording, so the setting is suspended: the shortcut
// is stored now and registered by the resume that follows when the recording stops.
void PreferencesWindowController::recordShortcut(const KeyboardShortcut& shortcut) {
    m_shortcut.setShortcut(shortcut);
    reload();
    m_onChange();
}

void PreferencesWindowController::recordingChanged(bool isRecording) {
    if (isRecording) {
        // With nothing registered, pressing the present shortcut reaches the recorder instead of
        // opening the history.
        m_shortcut.suspend();
        return;
    }
    m_shortcut.resume();
    // Whether the desktop takes the shortcut is known only once it is registered again.
    if (m_shortcutNote->isHidden() == shortcutNote().has_value()) {
        // Reached when a note is needed but hidden, or shown but no longer needed. Otherwise the
        // form already fits the outcome and the owner is not told again.
        reload();
        m_onChange();
    }
}
