#include "ui/ShortcutRecorderButton.h"

#include "i18n/Localizer.h"
#include "model/UnicodeText.h"
#include "platform/HotKeyService.h"
#include "ui/MnemonicText.h"

#include <QApplication>
#include <QKeyEvent>

#include <array>
#include <optional>
#include <utility>

namespace {

// Keys that type nothing, white space, or the same digit or sign as another key: each shows its name
// as printed on a PC keyboard.
constexpr std::array<std::pair<quint32, const char*>, 51> keyNames = {{
    {36, "Return"},   {48, "Tab"},      {49, "Space"},    {51, "Backspace"}, {117, "Delete"},
    {114, "Insert"},  {115, "Home"},    {119, "End"},     {116, "Page Up"},  {121, "Page Down"},
    {123, "Left"},    {124, "Right"},   {125, "Down"},    {126, "Up"},       {110, "Menu"},
    {122, "F1"},      {120, "F2"},      {99, "F3"},       {118, "F4"},       {96, "F5"},
    {97, "F6"},       {98, "F7"},       {100, "F8"},      {101, "F9"},       {109, "F10"},
    {103, "F11"},     {111, "F12"},     {105, "F13"},     {107, "F14"},      {113, "F15"},
    {106, "F16"},     {64, "F17"},      {79, "F18"},      {80, "F19"},       {90, "F20"},
    {82, "Keypad 0"}, {83, "Keypad 1"}, {84, "Keypad 2"}, {85, "Keypad 3"},  {86, "Keypad 4"},
    {87, "Keypad 5"}, {88, "Keypad 6"}, {89, "Keypad 7"}, {91, "Keypad 8"},  {92, "Keypad 9"},
    {65, "Keypad ."}, {67, "Keypad *"}, {69, "Keypad +"}, {75, "Keypad /"},  {76, "Keypad Enter"},
    {78, "Keypad -"},
}};

std::optional<QString> keyName(quint32 keyCode) {
    for (const auto& [code, name] : keyNames) {
        if (code == keyCode)
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

// Control turns letters into control characters, and Return or Tab type one: none of those is a
// text to show for a key.
bool isPrintable(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const char32_t codePoint : text.toUcs4()) {
        if (!QChar::isPrint(codePoint))
            return false;
    }
    return true;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorderButton::ShortcutRecorderButton(const HotKeyService& hotKeys, const Localizer& localizer,
                                               RecordCallback onRecord,
                                               RecordingChangedCallback onRecordingChanged, BeepCallback beep,
                                               QWidget* parent)
    : QPushButton(parent)
    , m_hotKeys(hotKeys)
    , m_localizer(localizer)
    , m_onRecord(std::move(onRecord))
    , m_onRecordingChanged(std::move(onRecordingChanged))
    , m_beep(std::move(beep)) {
    connect(this, &QPushButton::clicked, this, &ShortcutRecorderButton::startRecording);
}

ShortcutRecorderButton::~ShortcutRecorderButton() {
    stopRecording();
}

void ShortcutRecorderButton::showShortcut(const QString& title) {
    m_shortcutTitle = title;
    display(MnemonicText::literal(title), title);
}

void ShortcutRecorderButton::display(const QString& text, const QString& description) {
    setText(text);
    // Screen readers name the button after its label in the window; what it holds is told here.
    setAccessibleDescription(description);
}

void ShortcutRecorderButton::startRecording() {
    const QString prompt = m_localizer.localized(LocalizedTextKey::pressShortcut);
    display(prompt, prompt);
    setFocus();
    stopRecording();
    m_onRecordingChanged(true);
    // Every key press of the application comes here first while recording, so none of them
    // reaches another widget or triggers a shortcut.
    qApp->installEventFilter(this);
    // With the keyboard held, a combination that another program or the window manager takes
    // comes here too, to be told that it is in use.
    grabKeyboard();
    m_isRecording = true;
}

void ShortcutRecorderButton::stopRecording() {
    if (!m_isRecording)
        return;
    releaseKeyboard();
    qApp->removeEventFilter(this);
    m_isRecording = false;
    m_onRecordingChanged(false);
}

void ShortcutRecorderButton::cancelRecording() {
    if (!m_isRecording)
        return;
    stopRecording();
    showShortcut(m_shortcutTitle);
}

void ShortcutRecorderButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    cancelRecording();
}

void ShortcutRecorderButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // Keys meant for another window are no shortcut to record.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        cancelRecording();
}

quint32 ShortcutRecorderButton::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= CarbonModifier::cmdKey;
    if (modifiers & Qt::AltModifier)
        mask |= CarbonModifier::optionKey;
    if (modifiers & Qt::ControlModifier)
        mask |= CarbonModifier::controlKey;
    if (modifiers & Qt::ShiftModifier)
        mask |= CarbonModifier::shiftKey;
    return mask;
}

QString ShortcutRecorderButton::keyText(const QKeyEvent& event, quint32 keyCode) {
    if (std::optional<QString> name = keyName(keyCode))
        return *name;
    const int key = event.key();
    // Qt names letter keys by their capital, whatever Control did to the typed text.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(key));
    if (isPrintable(event.text()))
        return UnicodeText::upperCased(event.text());
    // Below Qt's special keys, a key's value is the character on it.
    const auto character = static_cast<char32_t>(key);
    if (key > 0 && key < Qt::Key_Escape && QChar::isPrint(character))
        return UnicodeText::upperCased(QString::fromUcs4(&character, 1));
    return QStringLiteral("Key %1").arg(keyCode);
}

bool ShortcutRecorderButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, the press is not taken as another shortcut and comes as a key press.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QPushButton::eventFilter(watched, event);
    record(static_cast<const QKeyEvent&>(*event));
    return true;
}

void ShortcutRecorderButton::record(const QKeyEvent& event) {
    if (isModifierKey(event.key()))
        return;
    const std::optional<quint32> keyCode = m_hotKeys.keyCodeForScanCode(event.nativeScanCode());
    if (keyCode == escapeKeyCode || (!keyCode && event.key() == Qt::Key_Escape)) {
        cancelRecording();
        return;
    }
    const quint32 mask = carbonModifiers(event.modifiers());
    // A key without a known position cannot be registered again later: refused like a bare key.
    if (!keyCode || !KeyboardShortcut::hasRequiredModifier(mask)) {
        m_beep();
        return;
    }
    m_onRecord(KeyboardShortcut{*keyCode, mask, keyText(event, *keyCode)});
    stopRecording();
}
