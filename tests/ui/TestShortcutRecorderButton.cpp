/*
 * Drives the shortcut recorder button with made-up key events and checks its callbacks, label,
 * keyboard grab and accessible texts. The buttons come from makeButton(), whose callbacks append
 * to one shared list of strings, so a test can compare both what was reported and in which order.
 * That list is cleared, and the settings and localizer rebuilt, before each test and data row. Key
 * events that need a key position go through press(), because the recorded key code follows the
 * native scan code and not the Qt key.
 */
#include "ui/ShortcutRecorderButton.h"

#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakeHotKeyService.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <memory>

namespace {

// Qt's native scan code on X11 is the X keycode: the evdev code plus 8.
constexpr quint32 xkb(quint32 evdev) {
    // V has evdev code 47 and so arrives as 55. An unknown position is passed as a plain 0, since
    // xkb(0) would give 8.
    return evdev + 8;
}

// Used where the scan code matters, as QTest::keyClick() has no parameter for it. The event is a
// press without a release and has been handled by the time this returns.
void press(QObject* target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestShortcutRecorderButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keyPresses_data();
    void keyPresses();
    void startingShowsThePromptAndCancellingTheShortcut();
    void theKeyboardIsHeldWhileRecording();
    void capsLockAndModifierKeysAloneAreIgnored();
    void everyKeyPressIsSwallowedWhileRecording();
    void aSecondClickRestartsTheRecording();
    void destructionEndsARecordingOnce();
    void screenReadersHearWhatTheButtonHolds();

private:
    std::unique_ptr<ShortcutRecorderButton> makeButton();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<Localizer> m_localizer;
    // Must stay above m_hotKeys, whose initializer uses it. Both live as long as the test object
    // and are not rebuilt in init().
    FakeEventLog m_log;
    FakeHotKeyService m_hotKeys{m_log};
    // What the callbacks of the buttons reported, oldest first: "start", "stop", "beep" or a
    // "record" line.
    QStringList m_calls;
};

void TestShortcutRecorderButton::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    // The same test object serves all tests and rows, so without this the calls of one would show
    // up in the next.
    m_calls.clear();
}

// The buttons are locals of the tests and are gone by now, even after a failed check, so none is
// left using the localizer. The rest goes in reverse order of creation.
void TestShortcutRecorderButton::cleanup() {
    m_localizer.reset();
    m_defaults.reset();
    m_dir.reset();
}

// The callbacks write to m_calls through this, which outlives the button, so a call made from the
// button's destructor is still recorded.
std::unique_ptr<ShortcutRecorderButton> TestShortcutRecorderButton::makeButton() {
    return std::make_unique<ShortcutRecorderButton>(
        m_hotKeys, *m_localizer,
        [this](const KeyboardShortcut& shortcut) {
            // The mask is padded to four hex digits, so key code 9 with mask 0x300 and label V
            // reads "record 9 0x0300 [V]". The label is filled in last, so a percent sign in it
            // cannot be taken for a placeholder.
            m_calls << QStringLiteral("record %1 0x%2 [%3]")
                           .arg(shortcut.keyCode)
                           .arg(shortcut.carbonModifiers, 4, 16, QLatin1Char('0'))
                           .arg(shortcut.keyEquivalent);
        },
        [this](bool isRecording) {
            m_calls << (isRecording ? QStringLiteral("start") : QStringLiteral("stop"));
        },
        [this] { m_calls << QStringLiteral("beep"); });
}

// Each outcome is the call expected right after "start". The rows show how the mask is put
// together: Command adds 0x0100, Shift 0x0200, Option 0x0800 and Control 0x1000, so the four
// together give 0x1b00.
void TestShortcutRecorderButton::keyPresses_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outcome");
    // Typed as the flags and not as the single enum value, because a data column accepts only its
    // exact type; the rows with one modifier wrap it for the same reason.
    const Qt::KeyboardModifiers command = Qt::MetaModifier;
    const QString cancelled = QStringLiteral("stop");
    const QString refused = QStringLiteral("beep");
    QTest::newRow("Command-Shift-V") << int(Qt::Key_V) << (command | Qt::ShiftModifier) << xkb(47)
                                     << QStringLiteral("V") << QStringLiteral("record 9 0x0300 [V]");
    QTest::newRow("Command-v") << int(Qt::Key_V) << command << xkb(47) << QStringLiteral("v")
                               << QStringLiteral("record 9 0x0100 [V]");
    // The typed text is a control character, so the label V has to come from the key.
    QTest::newRow("Control-V types a control character")
        << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ControlModifier) << xkb(47) << QStringLiteral("\x16")
        << QStringLiteral("record 9 0x1000 [V]");
    QTest::newRow("Control-Option-Command-Shift-K")
        << int(Qt::Key_K) << (command | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier) << xkb(37)
        << QStringLiteral("K") << QStringLiteral("record 40 0x1b00 [K]");
    // Shift alone does not make a shortcut: this is refused just like the bare A below.
    QTest::newRow("Shift-A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << xkb(30)
                             << QStringLiteral("A") << refused;
    QTest::newRow("A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << xkb(30) << QStringLiteral("a")
                       << refused;
    QTest::newRow("Option-Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::AltModifier) << xkb(57)
                                  << QStringLiteral(" ") << QStringLiteral("record 49 0x0800 [Space]");
    // The text is one NUL character and not an empty string, so a mere test for emptiness would
    // not be enough to fall back to the name Space.
    QTest::newRow("Control-Space types nothing printable")
        << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << xkb(57) << QStringLiteral("\0")
        << QStringLiteral("record 49 0x1000 [Space]");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << xkb(1)
                            << QStringLiteral("\x1b") << cancelled;
    // Escape cancels even with a modifier that would make another key recordable.
    QTest::newRow("Control-Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                    << xkb(1) << QStringLiteral("\x1b") << cancelled;
    // Keys that type nothing are labelled by name.
    QTest::newRow("Command-Left") << int(Qt::Key_Left) << command << xkb(105) << QString()
                                  << QStringLiteral("record 123 0x0100 [Left]");
    QTest::newRow("Command-F5") << int(Qt::Key_F5) << command << xkb(63) << QString()
                                << QStringLiteral("record 96 0x0100 [F5]");
    QTest::newRow("Control-Home") << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                  << xkb(102) << QString() << QStringLiteral("record 115 0x1000 [Home]");
    QTest::newRow("Control-Page Down")
        << int(Qt::Key_PageDown) << Qt::KeyboardModifiers(Qt::ControlModifier) << xkb(109) << QString()
        << QStringLiteral("record 121 0x1000 [Page Down]");
    QTest::newRow("Alt-Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::AltModifier) << xkb(111)
                                << QStringLiteral("\x7f") << QStringLiteral("record 117 0x0800 [Delete]");
    QTest::newRow("Control-Backspace")
        << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier) << xkb(14)
        << QStringLiteral("\b") << QStringLiteral("record 51 0x1000 [Backspace]");
    // Qt reports the same key as for the digit row, so the scan code has to tell them apart: 83
    // here, 18 for the digit 1 below. The keypad flag adds nothing to the mask.
    QTest::newRow("Control-Keypad 1 types the digit row's 1")
        << int(Qt::Key_1) << (Qt::ControlModifier | Qt::KeypadModifier) << xkb(79) << QStringLiteral("1")
        << QStringLiteral("record 83 0x1000 [Keypad 1]");
    QTest::newRow("Command-Tab") << int(Qt::Key_Tab) << command << xkb(15) << QStringLiteral("\t")
                                 << QStringLiteral("record 48 0x0100 [Tab]");
    QTest::newRow("Command-Return") << int(Qt::Key_Return) << command << xkb(28) << QStringLiteral("\r")
                                    << QStringLiteral("record 36 0x0100 [Return]");
    // Shift turns the Qt key into an exclamation mark. The key code 18 still comes from the
    // position, while the label shows the shifted character.
    QTest::newRow("Command-Shift-1") << int(Qt::Key_Exclam) << (command | Qt::ShiftModifier) << xkb(2)
                                     << QStringLiteral("!") << QStringLiteral("record 18 0x0300 [!]");
    // Types the same character as Escape but must be recorded, so cancelling has to go by the key
    // and not by the text.
    QTest::newRow("Control-[") << int(Qt::Key_BracketLeft) << Qt::KeyboardModifiers(Qt::ControlModifier)
                               << xkb(26) << QStringLiteral("\x1b") << QStringLiteral("record 33 0x1000 [[]");
    // Upper-casing can lengthen the label: one sharp s becomes two letters.
    QTest::newRow("Command-sharp s") << int(Qt::Key_ssharp) << command << xkb(12) << QStringLiteral("ß")
                                     << QStringLiteral("record 27 0x0100 [SS]");
    QTest::newRow("Option-e acute") << int(Qt::Key_Eacute) << Qt::KeyboardModifiers(Qt::AltModifier) << xkb(3)
                                    << QStringLiteral("é") << QStringLiteral("record 19 0x0800 [É]");
    // The same press as Command-v above apart from the scan code, so the refusal is due to the
    // missing position.
    QTest::newRow("no known key position")
        << int(Qt::Key_V) << command << quint32(0) << QStringLiteral("v") << refused;
}

void TestShortcutRecorderButton::keyPresses() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(quint32, scanCode);
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    const auto button = makeButton();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(m_calls, QStringList{QStringLiteral("start")});
    press(button.get(), key, modifiers, scanCode, text);
    QStringList expected{QStringLiteral("start"), outcome};
    // A recorded shortcut is reported before the recording ends: "start", the record line, "stop".
    // A cancelled one gives "start", "stop" and a refused one "start", "beep".
    if (outcome.startsWith(QStringLiteral("record")))
        expected << QStringLiteral("stop");
    QCOMPARE(m_calls, expected);
    // A refused press keeps the recording going; anything else ends it.
    QCOMPARE(button->isRecording(), outcome == QStringLiteral("beep"));
}

void TestShortcutRecorderButton::startingShowsThePromptAndCancellingTheShortcut() {
    m_defaults->setString(QStringLiteral("german"), QStringLiteral("appLanguage"));
    // The localizer was built in init(), before the language was written, so it has to be reloaded
    // before the German prompt can appear.
    m_localizer->reload();
    const auto button = makeButton();
    button->showShortcut(QStringLiteral("Shift-Super-V"));
    // Both ways out, Escape and hiding the button, must bring the earlier shortcut text back. They
    // run on the same button, so the second pass also shows that it can record again.
    for (const auto& cancel : std::initializer_list<std::function<void()>>{
             [&] { press(button.get(), Qt::Key_Escape, Qt::NoModifier, xkb(1), QStringLiteral("\x1b")); },
             [&] { button->hide(); }}) {
        // The button has to be visible, as hiding a widget that is already hidden sends it no hide
        // event.
        button->show();
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Tastenkürzel drücken..."));
        cancel();
        QCOMPARE(button->text(), QStringLiteral("Shift-Super-V"));
        QVERIFY(!button->isRecording());
    }
}

void TestShortcutRecorderButton::theKeyboardIsHeldWhileRecording() {
    const auto button = makeButton();
    button->click();
    QCOMPARE(QWidget::keyboardGrabber(), button.get());
    press(button.get(), Qt::Key_V, Qt::MetaModifier, xkb(47), QStringLiteral("v"));
    // A grab that outlasted the recording would keep the keys from the other widgets.
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);
}

void TestShortcutRecorderButton::capsLockAndModifierKeysAloneAreIgnored() {
    const auto button = makeButton();
    button->click();
    press(button.get(), Qt::Key_CapsLock, Qt::NoModifier, xkb(58), QString());
    press(button.get(), Qt::Key_Meta, Qt::MetaModifier, xkb(125), QString());
    press(button.get(), Qt::Key_Shift, Qt::MetaModifier | Qt::ShiftModifier, xkb(42), QString());
    // These presses are passed over without even a beep, so a user can hold down modifiers one
    // after another before the final key.
    QCOMPARE(m_calls, QStringList{QStringLiteral("start")});
    // With Caps Lock on, the letter arrives upper-case; the mask is Command alone.
    press(button.get(), Qt::Key_A, Qt::MetaModifier, xkb(30), QStringLiteral("A"));
    // Key code 0 is a real key here, the A, and must not be treated as no key.
    QCOMPARE(m_calls, QStringList({QStringLiteral("start"), QStringLiteral("record 0 0x0100 [A]"),
                                   QStringLiteral("stop")}));
}

void TestShortcutRecorderButton::everyKeyPressIsSwallowedWhileRecording() {
    QLineEdit field;
    const auto button = makeButton();
    button->click();
    // The keys are addressed to the field and not to the button, which must catch them all the
    // same.
    QTest::keyClick(&field, Qt::Key_X);
    QTest::keyClick(&field, Qt::Key_Y);
    QCOMPARE(field.text(), QString());
    // Neither key has a modifier, so each is refused. A click is a press and a release, and two
    // clicks give two beeps, so releases stay silent.
    QCOMPARE(m_calls, QStringList({QStringLiteral("start"), QStringLiteral("beep"), QStringLiteral("beep")}));
    // Shortcuts elsewhere in the application do not fire either.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, xkb(16), 0, 0, QString());
    QApplication::sendEvent(&field, &override);
    // Qt sends this event before it looks for a matching shortcut; accepting it claims the key and
    // keeps the shortcut from firing.
    QVERIFY(override.isAccepted());
    button->stopRecording();
    // Once the recording is over, keys reach the field again.
    QTest::keyClick(&field, Qt::Key_Z);
    QCOMPARE(field.text(), QStringLiteral("z"));
}

void TestShortcutRecorderButton::aSecondClickRestartsTheRecording() {
    const auto button = makeButton();
    button->click();
    button->click();
    // The first recording is closed before the second one starts, so starts and stops stay paired.
    QCOMPARE(m_calls,
             QStringList({QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("start")}));
    QVERIFY(button->isRecording());
    press(button.get(), Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier, xkb(47), QStringLiteral("V"));
    // Skips the three calls checked above.
    QCOMPARE(m_calls.mid(3), QStringList({QStringLiteral("record 9 0x0300 [V]"), QStringLiteral("stop")}));
}

void TestShortcutRecorderButton::destructionEndsARecordingOnce() {
    auto recording = makeButton();
    recording->click();
    recording.reset();
    QCOMPARE(m_calls, QStringList({QStringLiteral("start"), QStringLiteral("stop")}));
    // A button that was not recording reports nothing when destroyed, so the count stays at 2.
    makeButton().reset();
    QCOMPARE(m_calls.size(), 2);
}

void TestShortcutRecorderButton::screenReadersHearWhatTheButtonHolds() {
    const auto button = makeButton();
    button->setAccessibleName(QStringLiteral("Global Shortcut"));
    button->showShortcut(QStringLiteral("Alt-Shift-&"));
    // A single ampersand in a button's text marks a mnemonic and is not drawn, so the label
    // doubles it. The accessible description below must keep the single one.
    QCOMPARE(button->text(), QStringLiteral("Alt-Shift-&&"));
    // Qt owns the interface, so it is not deleted here; it stays usable while the button lives.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button.get());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Global Shortcut"));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Alt-Shift-&"));
    button->click();
    // While recording, the description follows the prompt and no longer gives the stored shortcut.
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Press shortcut..."));
}

QTEST_MAIN(TestShortcutRecorderButton)
#include "TestShortcutRecorderButton.moc"
