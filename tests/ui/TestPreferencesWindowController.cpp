/*
 * Works the settings window as a user would, with real settings and history stores in a temporary
 * directory and fakes for the shortcut, the hot keys and the beeper. A change has to arrive twice:
 * in the stores or the shortcut setting, and in the callback that makeWindow counts in m_changes.
 * Values a window should start with are written before makeWindow, with a localizer reload if the
 * language is among them. A recording starts with a click, which suspends the shortcut; a recorded
 * key, Escape or the window's destruction must resume it.
 */
#include "ui/PreferencesWindowController.h"

#include "FakeShortcutSetting.h"
#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakeBeeper.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakePlatform.h"
#include "ui/ShortcutRecorderButton.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

class TestPreferencesWindowController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstRun();
    void storedCapacityOfSevenShowsFifty();
    void loweringTheCapacityTrimsAtOnce();
    void choosingALanguageKeepsTheRowLabels();
    void storedLanguageIsSelected_data();
    void storedLanguageIsSelected();
    void checkboxStoresItsState();
    void recordingAShortcutSuspendsStoresAndResumes();
    void cancellingARecordingRegistersTheOldShortcutAgain();
    void recordedAmpersandShowsAsWritten();
    void aShortcutAnotherProgramHoldsIsSaidUntilAnotherIsPicked();
    void theShortcutNoteSaysWhatTheUserMustDo_data();
    void theShortcutNoteSaysWhatTheUserMustDo();
    void screenReadersKnowEachControlByItsLabel_data();
    void screenReadersKnowEachControlByItsLabel();
    void screenReadersSeeADialog();

private:
    std::unique_ptr<PreferencesWindowController> makeWindow();
    QStringList rowLabels(const PreferencesWindowController& window) const;
    static QStringList itemTexts(const QComboBox& popup);
    static void choose(QComboBox& popup, int index);

    // The order matters: the defaults lie in the directory, and the history store and the
    // localizer are built on the defaults. cleanup releases them in reverse.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<Localizer> m_localizer;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<FakeShortcutSetting> m_shortcut;
    // Counts runs of the window's change callback. It is reset only between tests, so expected
    // values within one test add up.
    int m_changes = 0;
};

void TestPreferencesWindowController::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    m_store = std::make_unique<HistoryStore>(*m_defaults, m_dir->filePath(QStringLiteral("data")));
    // Pins the system language to English, so that both the first run and the "System" choice give
    // English texts on any machine.
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    m_platform = std::make_unique<FakePlatform>();
    m_shortcut = std::make_unique<FakeShortcutSetting>();
    m_changes = 0;
}

void TestPreferencesWindowController::cleanup() {
    // Reverse of the order in init, so nothing is destroyed while an object built on it is still
    // there. The directory goes last and takes its files with it.
    m_shortcut.reset();
    m_platform.reset();
    m_localizer.reset();
    m_store.reset();
    m_defaults.reset();
    m_dir.reset();
}

std::unique_ptr<PreferencesWindowController> TestPreferencesWindowController::makeWindow() {
    // The window works on objects the fixture owns and its lambdas capture this, so it must be
    // gone before cleanup; a local in the test function is. The last lambda is the change
    // callback, the one before it the beep.
    return std::make_unique<PreferencesWindowController>(
        *m_shortcut, m_platform->hotKeys(), *m_store, *m_defaults, *m_localizer,
        [this] { m_platform->beeper().beep(); }, [this] { ++m_changes; });
}

QStringList TestPreferencesWindowController::rowLabels(const PreferencesWindowController& window) const {
    QStringList texts;
    // The labels come in the order of the widget tree, and tests compare them as a list or by
    // index, so a reordered layout shows up here.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        // Most tests never show the window, which would make isVisible false for every label.
        // isHidden leaves out only labels that are hidden themselves.
        if (!label->isHidden())
            texts << label->text();
    }
    return texts;
}

QStringList TestPreferencesWindowController::itemTexts(const QComboBox& popup) {
    QStringList texts;
    for (int index = 0; index < popup.count(); ++index)
        texts << popup.itemText(index);
    return texts;
}

// As a user's choice: the selection changes and the popup reports it as activated.
void TestPreferencesWindowController::choose(QComboBox& popup, int index) {
    popup.setCurrentIndex(index);
    // Qt does not emit activated for a selection made from code, so it is emitted by hand, after
    // the index is set so that a handler reading the popup finds the new choice.
    Q_EMIT popup.activated(index);
}

void TestPreferencesWindowController::firstRun() {
    const auto window = makeWindow();
    QCOMPARE(window->size(), QSize(460, 270));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tavrel Settings"));
    // The heading counts as a label too, so the first row label is at index 1.
    QCOMPARE(rowLabels(*window),
             QStringList({QStringLiteral("Tavrel"), QStringLiteral("Language"),
                          QStringLiteral("Global Shortcut"), QStringLiteral("History Capacity")}));
    QCOMPARE(itemTexts(*window->languagePopup()),
             QStringList({QStringLiteral("System"), QStringLiteral("English"), QStringLiteral("简体中文"),
                          QStringLiteral("Deutsch"), QStringLiteral("日本語"), QStringLiteral("Français")}));
    QCOMPARE(window->languagePopup()->currentText(), QStringLiteral("System"));
    // An item carries the value that gets stored apart from the name it shows, so the settings do
    // not depend on the displayed text.
    QCOMPARE(window->languagePopup()->itemData(2).toString(), QStringLiteral("simplifiedChinese"));
    QCOMPARE(window->shortcutRecorder()->text(), KeyboardShortcut::defaultShortcut().title());
    QCOMPARE(itemTexts(*window->capacityPopup()), QStringList({QStringLiteral("10"), QStringLiteral("25"),
                                                               QStringLiteral("50"), QStringLiteral("100")}));
    QCOMPARE(window->capacityPopup()->currentText(), QStringLiteral("50"));
    QVERIFY(window->autoPasteCheckbox()->isChecked());
    QCOMPARE(window->autoPasteCheckbox()->text(),
             QStringLiteral("Paste automatically after choosing an item"));
    // Filling the controls while the window is built must not be reported as a change by the user.
    QCOMPARE(m_changes, 0);
}

void TestPreferencesWindowController::storedCapacityOfSevenShowsFifty() {
    // 7 is not among the capacities offered, so the popup falls back to 50 for display.
    m_defaults->setInteger(7, Preferences::historyCapacity.key);
    const auto window = makeWindow();
    QCOMPARE(window->capacityPopup()->currentText(), QStringLiteral("50"));
    // Index 2 is 50, which is already selected. Choosing it must still replace the stored 7 and
    // report a change, so the window cannot rely on the index having changed.
    choose(*window->capacityPopup(), 2);
    QCOMPARE(m_defaults->integerForKey(Preferences::historyCapacity.key), 50);
    QCOMPARE(m_changes, 1);
}

void TestPreferencesWindowController::loweringTheCapacityTrimsAtOnce() {
    // Room for all 40 entries, so what goes missing below is lost through the choice and not while
    // adding.
    m_defaults->setInteger(100, Preferences::historyCapacity.key);
    for (int index = 0; index < 40; ++index)
        m_store->add(QStringLiteral("entry %1").arg(index));
    const auto window = makeWindow();
    QCOMPARE(window->capacityPopup()->currentText(), QStringLiteral("100"));
    choose(*window->capacityPopup(), 0);
    QCOMPARE(m_defaults->integerForKey(Preferences::historyCapacity.key), 10);
    QCOMPARE(m_store->entries().size(), 10);
    // The list is newest first: entry 39, added last, leads it, so trimming must not take entries
    // from the front.
    QCOMPARE(m_store->entries().first().text, QStringLiteral("entry 39"));
    QCOMPARE(m_changes, 1);
}

void TestPreferencesWindowController::choosingALanguageKeepsTheRowLabels() {
    const auto window = makeWindow();
    // Index 4 is Japanese. The title and the checkbox switch at once, while the row labels stay in
    // the language the window was built in.
    choose(*window->languagePopup(), 4);
    QCOMPARE(m_defaults->stringForKey(Preferences::appLanguage.key),
             std::optional(QStringLiteral("japanese")));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tavrel 設定"));
    QCOMPARE(window->autoPasteCheckbox()->text(), QStringLiteral("項目を選択したら自動で貼り付ける"));
    QCOMPARE(window->languagePopup()->currentText(), QStringLiteral("日本語"));
    QCOMPARE(rowLabels(*window),
             QStringList({QStringLiteral("Tavrel"), QStringLiteral("Language"),
                          QStringLiteral("Global Shortcut"), QStringLiteral("History Capacity")}));
    QCOMPARE(m_changes, 1);

    choose(*window->languagePopup(), 0);
    // Going back to the system language stores the word "system" rather than removing the key.
    QCOMPARE(m_defaults->stringForKey(Preferences::appLanguage.key), std::optional(QStringLiteral("system")));
    QCOMPARE(window->languagePopup()->currentText(), QStringLiteral("System"));
    QCOMPARE(m_changes, 2);
}

void TestPreferencesWindowController::storedLanguageIsSelected_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("languageLabel");
    QTest::newRow("german") << QStringLiteral("german") << QStringLiteral("Deutsch")
                            << QStringLiteral("Sprache");
    // "Deutsch" is the name shown, not the stored value "german", so it is not recognised. The
    // popup then shows "System", and the texts follow the English list given in init.
    QTest::newRow("unrecognised") << QStringLiteral("Deutsch") << QStringLiteral("System")
                                  << QStringLiteral("Language");
}

void TestPreferencesWindowController::storedLanguageIsSelected() {
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    QFETCH(QString, languageLabel);
    m_defaults->setString(stored, Preferences::appLanguage.key);
    // The localizer was built in init, before this value was stored; without the reload the labels
    // would still be English.
    m_localizer->reload();
    const auto window = makeWindow();
    QCOMPARE(window->languagePopup()->currentText(), selected);
    QCOMPARE(rowLabels(*window).at(1), languageLabel);
}

void TestPreferencesWindowController::checkboxStoresItsState() {
    const auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // QTest clicks the centre of a widget by default; x 8 at half height aims at the box itself,
    // at the left end.
    QTest::mouseClick(window->autoPasteCheckbox(), Qt::LeftButton, {},
                      QPoint(8, window->autoPasteCheckbox()->height() / 2));
    QVERIFY(!window->autoPasteCheckbox()->isChecked());
    // The setting is on by default, so this tells a stored "off" from a key that was never
    // written.
    QVERIFY(m_defaults->hasObject(Preferences::autoPasteEnabled.key));
    QVERIFY(!Preferences::autoPasteEnabled.valueIn(*m_defaults));
    QCOMPARE(m_changes, 1);
    // Fills the controls from the settings again; the box must stay off, which shows that the
    // stored value is the one being read.
    window->reload();
    QVERIFY(!window->autoPasteCheckbox()->isChecked());
}

void TestPreferencesWindowController::recordingAShortcutSuspendsStoresAndResumes() {
    const auto window = makeWindow();
    window->shortcutRecorder()->click();
    QVERIFY(m_shortcut->isSuspended());
    QCOMPARE(window->shortcutRecorder()->text(), QStringLiteral("Press shortcut..."));

    // 37 + 8 is the X key code of the K key: the Linux code plus 8. With Ctrl held, the event's
    // text is the control character 0x0b and not a letter, so the "K" expected below cannot be
    // taken from it as it stands.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 37 + 8, 0, 0,
                    QStringLiteral("\x0b"));
    QApplication::sendEvent(window->shortcutRecorder(), &press);
    // 40 is the macOS key code of K, so the recorder has to translate the X code. Ctrl becomes
    // controlKey and Alt becomes optionKey.
    const KeyboardShortcut recorded{40, CarbonModifier::controlKey | CarbonModifier::optionKey,
                                    QStringLiteral("K")};
    QCOMPARE(m_shortcut->shortcut(), recorded);
    QCOMPARE(window->shortcutRecorder()->text(), recorded.title());
    QVERIFY(!m_shortcut->isSuspended());
    QCOMPARE(m_changes, 1);
}

void TestPreferencesWindowController::cancellingARecordingRegistersTheOldShortcutAgain() {
    auto window = makeWindow();
    window->shortcutRecorder()->click();
    // Escape without modifiers ends the recording: the old shortcut stays, and no change is
    // reported.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 1 + 8, 0, 0, QStringLiteral("\x1b"));
    QApplication::sendEvent(window->shortcutRecorder(), &escape);
    QVERIFY(!m_shortcut->isSuspended());
    QCOMPARE(m_shortcut->shortcut(), KeyboardShortcut::defaultShortcut());
    QCOMPARE(m_changes, 0);
    // Destroying the window while it records gives the hot key back.
    window->shortcutRecorder()->click();
    QVERIFY(m_shortcut->isSuspended());
    // The fake setting belongs to the fixture and outlives the window, so it can still be asked
    // whether the window resumed it.
    window.reset();
    QVERIFY(!m_shortcut->isSuspended());
}

void TestPreferencesWindowController::recordedAmpersandShowsAsWritten() {
    const auto window = makeWindow();
    window->shortcutRecorder()->click();
    // Alt+Shift+7 on a US layout types "&", which a button's label reads as a mnemonic mark.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Ampersand, Qt::AltModifier | Qt::ShiftModifier, 8 + 8, 0, 0,
                    QStringLiteral("&"));
    QApplication::sendEvent(window->shortcutRecorder(), &press);
    QCOMPARE(m_shortcut->shortcut().title(), QStringLiteral("Alt-Shift-&"));
    // In a Qt button text "&&" is drawn as a single "&". Only the button's text is doubled; the
    // stored title keeps one.
    QCOMPARE(window->shortcutRecorder()->text(), QStringLiteral("Alt-Shift-&&"));
    // Reloading has to start from the title again. Doubling the button's own text would give four
    // ampersands.
    window->reload();
    QCOMPARE(window->shortcutRecorder()->text(), QStringLiteral("Alt-Shift-&&"));
}

void TestPreferencesWindowController::aShortcutAnotherProgramHoldsIsSaidUntilAnotherIsPicked() {
    m_shortcut->setRefusesRegistrations(true);
    // Registering is what makes the fake record the refusal, so the flag is set before it, and
    // both come before the window is built.
    m_shortcut->registerShortcut();
    m_defaults->setString(QStringLiteral("german"), QStringLiteral("appLanguage"));
    m_localizer->reload();
    const auto window = makeWindow();
    const QString inUse =
        QStringLiteral("Wird bereits von einem anderen Programm verwendet – bitte ein anderes wählen");
    QVERIFY(rowLabels(*window).contains(inUse));

    // The desktop grants the next one: the line goes, and the menu is told.
    m_shortcut->setRefusesRegistrations(false);
    window->shortcutRecorder()->click();
    // The same key press as in recordingAShortcutSuspendsStoresAndResumes, Ctrl+Alt+K.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 37 + 8, 0, 0,
                    QStringLiteral("\x0b"));
    QApplication::sendEvent(window->shortcutRecorder(), &press);
    QVERIFY(!m_shortcut->isRefused());
    QVERIFY(!rowLabels(*window).contains(inUse));
    // One more than for a recording with no refusal before it, which counts a single change.
    QCOMPARE(m_changes, 2);
}

void TestPreferencesWindowController::theShortcutNoteSaysWhatTheUserMustDo_data() {
    QTest::addColumn<bool>("needsDesktopBinding");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("note");
    const QString inUse = QStringLiteral("In use by another program; pick another");
    const QString bindIt =
        QStringLiteral("This desktop does not pass the shortcut on everywhere: bind it in the "
                       "desktop’s keyboard settings to the command tavrel --show");
    QTest::newRow("an X desktop") << false << false << QString();
    QTest::newRow("held by another program") << false << true << inUse;
    QTest::newRow("XWayland") << true << false << bindIt;
    // With both conditions true, the advice to bind the command wins and is the only note shown.
    QTest::newRow("XWayland, held by another X program") << true << true << bindIt;
}

void TestPreferencesWindowController::theShortcutNoteSaysWhatTheUserMustDo() {
    QFETCH(bool, needsDesktopBinding);
    QFETCH(bool, refused);
    QFETCH(QString, note);
    m_shortcut->setNeedsDesktopBinding(needsDesktopBinding);
    m_shortcut->setRefusesRegistrations(refused);
    // Both flags must be in place before this call and before the window is built, since the
    // window is not reloaded afterwards.
    m_shortcut->registerShortcut();
    const auto window = makeWindow();
    // Each phrase occurs in just one of the two notes, so a note is listed once, and two notes
    // shown together would make the comparison fail.
    const QStringList notes = rowLabels(*window).filter(QStringLiteral("another program")) +
                              rowLabels(*window).filter(QStringLiteral("tavrel --show"));
    QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList{note});
}

void TestPreferencesWindowController::screenReadersKnowEachControlByItsLabel_data() {
    // An index into the test's array of controls, because the widgets do not exist yet when the
    // data rows are made. Both must keep the same order.
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("label");
    QTest::newRow("language") << 0 << QStringLiteral("Language");
    QTest::newRow("shortcut") << 1 << QStringLiteral("Global Shortcut");
    QTest::newRow("capacity") << 2 << QStringLiteral("History Capacity");
}

void TestPreferencesWindowController::screenReadersKnowEachControlByItsLabel() {
    QFETCH(int, control);
    QFETCH(QString, label);
    const auto window = makeWindow();
    const std::array<QWidget*, 3> controls{window->languagePopup(), window->shortcutRecorder(),
                                           window->capacityPopup()};
    // Qt keeps and owns this interface, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(controls[control]);
    // Asks for the widgets that label this control. There must be exactly one, the text label of
    // its row.
    const auto labels = accessible->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->text(QAccessible::Name), label);
    // A combo box on Linux is named by its value, as GTK's are; a button by its label.
    if (controls[control] == window->shortcutRecorder()) {
        QCOMPARE(accessible->text(QAccessible::Name), label);
        // The button's own text is the shortcut. As its accessible name is the row label, the
        // shortcut is given as the description, or a screen reader would not say it.
        QCOMPARE(accessible->text(QAccessible::Description), KeyboardShortcut::defaultShortcut().title());
    }
}

void TestPreferencesWindowController::screenReadersSeeADialog() {
    const auto window = makeWindow();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    // The window has to announce itself as a dialog, with its title as the name.
    QCOMPARE(accessible->role(), QAccessible::Dialog);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Tavrel Settings"));
}

QTEST_MAIN(TestPreferencesWindowController)
#include "TestPreferencesWindowController.moc"
