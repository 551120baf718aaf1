/*
 * Runs AutoPaster against a fake platform and compares the events that the fakes log with the
 * sequence expected. A test prepares the focused field, the permission and the outcome of the
 * script, then pastes and turns the event loop until pasteFinished arrives. The fixture's paster
 * gets a scheduler that logs the requested wait and runs the step on a zero timer, so the order is
 * checked without real waiting; one test keeps AutoPaster's own timing. The text functions
 * showsInsertion and replacingRange are also called directly, without any field. Fakes are rebuilt
 * for each test and data row, so no log carries over.
 */
#include "app/AutoPaster.h"

#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeBeeper.h"
#include "platform/fake/FakePasteKeystroke.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeWorkspace.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>

// Where the fields of a focused element stand before the paste.
struct FieldSetup {
    // When false, setUpField creates no field and applies none of the other members,
    // applicationAnswers included.
    bool hasFocus = true;
    // False by default, so a plain FieldSetup leads the paster on to editing the value.
    bool acceptsSelectedText = false;
    // False: the field answers that it took the text and changes nothing.
    bool appliesSelectedText = true;
    // The read of the value that first shows the text: the field applies it late.
    int readsBeforeShowing = 0;
    // False: the text is taken, but the request gets no answer. The paster must not read that as a
    // refusal.
    bool answersSelectedText = true;
    // std::nullopt stands for a field whose value cannot be read; editing the value is then
    // impossible.
    std::optional<QString> value = QStringLiteral("abcdef");
    // Location and length in UTF-16 units: {2, 2} selects "cd" in "abcdef", so pasting "XY" gives
    // "abXYef".
    std::optional<TextRange> range = TextRange{2, 2};
    // False: writing the value fails and leaves no setValue event in the log.
    bool acceptsValue = true;
    // False: the application in front does not answer the accessibility service in time.
    bool applicationAnswers = true;
};
// QTest keeps table columns, and QFETCH reads them, through Qt's meta-type system, so the types
// used as columns have to be known to it.
Q_DECLARE_METATYPE(FieldSetup)
Q_DECLARE_METATYPE(TextRange)

class TestAutoPaster : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void withoutPermissionOnlyBeeps();
    void pathsAreTriedInOrder_data();
    void pathsAreTriedInOrder();
    void insertionIsSeenInTheValueReadBack_data();
    void insertionIsSeenInTheValueReadBack();
    void editedValueMovesTheCaretByUtf16Units_data();
    void editedValueMovesTheCaretByUtf16Units();
    void rangesOutsideTheValueAreRejected_data();
    void rangesOutsideTheValueAreRejected();
    void withoutTargetNothingIsActivated();
    void aTargetThatQuitIsNotActivated();
    void pasteReturnsBeforeItsSteps();
    void pastesInQuickSuccessionRunInOrder();
    void nothingHappensOnceThePasterIsGone();

private:
    // Runs each step on a later turn, as a timer would, after recording the wait it asks for.
    std::unique_ptr<AutoPaster> makePaster();
    void paste(const std::shared_ptr<RunningApplication>& target, const QString& text);
    FakeTextField* setUpField(const FieldSetup& setup);
    QStringList events() const { return m_platform->log().events(); }

    // Owns the fakes and their log. A paster refers to them, so it has to be gone before init
    // replaces the platform.
    std::unique_ptr<FakePlatform> m_platform;
    // Weak, so the fixture does not keep the application alive by itself; tests lock it when they
    // need a target.
    std::weak_ptr<FakeApplication> m_editor;
};

// QTest calls this before each test function and again before each data row, so every row starts
// with an empty log and a running editor.
void TestAutoPaster::init() {
    m_platform = std::make_unique<FakePlatform>();
    m_editor =
        m_platform->workspace().launch(501, QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
}

// The paster's last argument decides how a delayed step is run. This one keeps the requested
// duration only as a log entry, which lets a test check the 200 ms without spending them. The
// lambda refers to the platform's log, so the platform must outlive the steps.
std::unique_ptr<AutoPaster> TestAutoPaster::makePaster() {
    FakeEventLog& log = m_platform->log();
    return std::make_unique<AutoPaster>(
        m_platform->accessibility(), m_platform->pasteKeystroke(), m_platform->beeper(),
        [&log](std::chrono::milliseconds duration, std::function<void()> work) {
            // Logged when the wait is requested, not when it ends: the entry appears even if the
            // step behind it never runs.
            log.record(QStringLiteral("wait %1").arg(duration.count()));
            QTimer::singleShot(0, std::move(work));
        });
}

// Holds the paster until pasteFinished, because paste() returns before its steps have run and
// destroying the paster drops those still due. The spy is connected before the call so that an
// early signal would be counted too.
void TestAutoPaster::paste(const std::shared_ptr<RunningApplication>& target, const QString& text) {
    const std::unique_ptr<AutoPaster> paster = makePaster();
    const QSignalSpy ended(paster.get(), &AutoPaster::pasteFinished);
    paster->paste(target, text);
    QTRY_COMPARE(ended.count(), 1);
}

// Returns the fake's own field, so a test can read back what the paste left in it, or null when
// nothing is to have the focus.
FakeTextField* TestAutoPaster::setUpField(const FieldSetup& setup) {
    if (!setup.hasFocus)
        return nullptr;
    FakeTextField& field = m_platform->accessibility().focusTextField();
    field.acceptsSelectedText = setup.acceptsSelectedText;
    field.appliesSelectedText = setup.appliesSelectedText;
    field.readsBeforeShowing = setup.readsBeforeShowing;
    field.answersSelectedText = setup.answersSelectedText;
    field.value = setup.value;
    field.selectedTextRange = setup.range;
    field.acceptsValue = setup.acceptsValue;
    m_platform->accessibility().setAnswers(setup.applicationAnswers);
    return &field;
}

// The missing permission has to stop the paste before the activation and the wait, yet
// pasteFinished must still come, since the helper waits for it.
void TestAutoPaster::withoutPermissionOnlyBeeps() {
    m_platform->accessibility().setTrusted(false);
    // With a field ready to be edited, only the missing permission can explain that nothing is
    // delivered.
    m_platform->accessibility().focusTextField();
    paste(m_editor.lock(), QStringLiteral("XY"));
    QCOMPARE(events(), QStringList({"beep"}));
    QCOMPARE(m_platform->beeper().beeps(), 1);
    // A paste must not ask the user for the permission either.
    QCOMPARE(m_platform->accessibility().trustRequests(), 0);
}

// The order is selected text, edited value, script, keystroke, and the first path that works ends
// the paste. A refused text or value leaves no event, while a script is logged even when it fails.
// Rows expecting only setSelectedText often let the script fail, so that a fallback taken by
// mistake would show up as two more events.
void TestAutoPaster::pathsAreTriedInOrder_data() {
    QTest::addColumn<FieldSetup>("field");
    QTest::addColumn<bool>("scriptSucceeds");
    QTest::addColumn<QStringList>("expected");

    // Common to all rows: the target is brought to the front and given time before any path is
    // tried.
    const QStringList start = {"activate Editor", "wait 200"};
    const QStringList script = {"runPasteScript Editor"};
    // The keystroke is posted only after a failed script, so both entries appear.
    const QStringList keystroke = {"runPasteScript Editor", "postPasteKeystroke"};

    QTest::newRow("the field takes the selected text")
        << FieldSetup{.acceptsSelectedText = true} << true << start + QStringList{"setSelectedText XY"};
    // Such a field may still show the text later: a fallback could deliver it twice.
    QTest::newRow("a field that takes the text and changes nothing")
        << FieldSetup{.acceptsSelectedText = true, .appliesSelectedText = false} << false
        << start + QStringList{"setSelectedText XY"};
    // The text shows only after several reads of the value. However that check ends, no second
    // path may follow.
    QTest::newRow("a field that shows the text late")
        << FieldSetup{.acceptsSelectedText = true, .readsBeforeShowing = 5} << false
        << start + QStringList{"setSelectedText XY"};
    QTest::newRow("a field that takes the text and never answers")
        << FieldSetup{.acceptsSelectedText = true, .answersSelectedText = false} << false
        << start + QStringList{"setSelectedText XY"};
    // Without a value there is nothing to compare, so the field's own answer stands and the script
    // is not run.
    QTest::newRow("a field that takes the text and does not tell its value")
        << FieldSetup{.acceptsSelectedText = true, .appliesSelectedText = false, .value = std::nullopt}
        << true << start + QStringList{"setSelectedText XY"};
    // {2, 2} takes out "cd": "ab" + "XY" + "ef". The caret goes behind the new text, at 2 + 2 = 4,
    // with length 0.
    QTest::newRow("the value is edited")
        << FieldSetup{} << true << start + QStringList{"setValue abXYef", "setSelectedTextRange 4,0"};
    QTest::newRow("nothing has the focus") << FieldSetup{.hasFocus = false} << true << start + script;
    QTest::newRow("no value to read") << FieldSetup{.value = std::nullopt} << true << start + script;
    QTest::newRow("no range to read") << FieldSetup{.range = std::nullopt} << true << start + script;
    QTest::newRow("the value is refused") << FieldSetup{.acceptsValue = false} << true << start + script;
    // 5 + 2 = 7 lies beyond the 6 units of "abcdef", so the value is left alone and the script
    // takes over.
    QTest::newRow("a range beyond the value")
        << FieldSetup{.range = TextRange{5, 2}} << true << start + script;
    // The field would take the text, but the log shows it is not asked once the application has
    // failed to answer.
    QTest::newRow("an application that does not answer")
        << FieldSetup{.acceptsSelectedText = true, .applicationAnswers = false} << true
        << start + QStringList{"accessibility does not answer"} + script;
    QTest::newRow("the script fails") << FieldSetup{.hasFocus = false} << false << start + keystroke;
    QTest::newRow("the value is refused and the script fails")
        << FieldSetup{.acceptsValue = false} << false << start + keystroke;
}

void TestAutoPaster::pathsAreTriedInOrder() {
    QFETCH(FieldSetup, field);
    QFETCH(bool, scriptSucceeds);
    QFETCH(QStringList, expected);
    setUpField(field);
    m_platform->pasteKeystroke().setScriptSucceeds(scriptSucceeds);

    paste(m_editor.lock(), QStringLiteral("XY"));
    QCOMPARE(events(), expected);
    // Falling back, even as far as the keystroke, is no reason to beep.
    QCOMPARE(m_platform->beeper().beeps(), 0);
}

// "before" and "range" describe the field ahead of the insertion, "after" the value read back. A
// false result has to be certain; where the values cannot tell, the answer is true.
void TestAutoPaster::insertionIsSeenInTheValueReadBack_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("shown");

    // The text inserted is always "XY".
    QTest::newRow("inserted at the caret") << "abcdef" << TextRange{2, 0} << "abXYcdef" << true;
    QTest::newRow("the selection replaced") << "abcdef" << TextRange{2, 2} << "abXYef" << true;
    // Replacing "XY" by "XY" leaves the value equal to the old one, so an unchanged value alone
    // does not prove a failure.
    QTest::newRow("the same text over itself") << "abXYef" << TextRange{2, 2} << "abXYef" << true;
    // The field changed the letters to lower case. Requiring exactly "abXYcdef" would wrongly
    // report that nothing was inserted.
    QTest::newRow("reshaped by the field") << "abcdef" << TextRange{2, 0} << "abxycdef" << true;
    QTest::newRow("nothing changed") << "abcdef" << TextRange{2, 0} << "abcdef" << false;
    // The value did change, but "abef" is just what remains without "cd", so a difference alone
    // does not prove an insertion.
    QTest::newRow("only the selection removed") << "abcdef" << TextRange{2, 2} << "abef" << false;
    QTest::newRow("an empty field left empty") << "" << TextRange{0, 0} << "" << false;
    // 1 + 5 = 6 exceeds the length 2, so no expected value can be built to compare with.
    QTest::newRow("a range outside the value tells nothing") << "ab" << TextRange{1, 5} << "ab" << true;
}

void TestAutoPaster::insertionIsSeenInTheValueReadBack() {
    QFETCH(QString, before);
    QFETCH(TextRange, range);
    QFETCH(QString, after);
    QFETCH(bool, shown);
    QCOMPARE(AutoPaster::showsInsertion(before, range, QStringLiteral("XY"), after), shown);
}

// The caret expected is the range's location plus the length of the text in UTF-16 units, with
// length 0.
void TestAutoPaster::editedValueMovesTheCaretByUtf16Units_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("newValue");
    QTest::addColumn<TextRange>("caret");

    QTest::newRow("a selection replaced") << "abcdef" << TextRange{2, 2} << "XY"
                                          << "abXYef" << TextRange{4, 0};
    // The emoji is a surrogate pair of two units and "x" is one: 1 + 3 = 4. Counting characters
    // would give 3.
    QTest::newRow("an emoji at the caret")
        << "ab" << TextRange{1, 0} << QString::fromUtf8("😀x") << QString::fromUtf8("a😀xb") << TextRange{4, 0};
    // Location 2 is right behind the one emoji, not past the end; with "z" added the caret is at
    // 3.
    QTest::newRow("behind an emoji in the value")
        << QString::fromUtf8("😀") << TextRange{2, 0} << "z" << QString::fromUtf8("😀z") << TextRange{3, 0};
    // An empty text is allowed and deletes the selection.
    QTest::newRow("the whole value replaced") << "abc" << TextRange{0, 3} << ""
                                              << "" << TextRange{0, 0};
    QTest::newRow("an empty field") << "" << TextRange{0, 0} << "hello"
                                    << "hello" << TextRange{5, 0};
}

void TestAutoPaster::editedValueMovesTheCaretByUtf16Units() {
    QFETCH(QString, value);
    QFETCH(TextRange, range);
    QFETCH(QString, text);
    QFETCH(QString, newValue);
    QFETCH(TextRange, caret);

    // Selected text is refused by default, which forces the path that writes the value and then
    // the caret.
    const FakeTextField* field = setUpField(FieldSetup{.value = value, .range = range});

    paste(m_editor.lock(), text);
    QCOMPARE(field->value, newValue);
    QCOMPARE(field->selectedTextRange, caret);
}

void TestAutoPaster::rangesOutsideTheValueAreRejected_data() {
    QTest::addColumn<TextRange>("range");
    // Added to a location of 2 this exceeds qsizetype, and signed overflow is undefined, so
    // location + length cannot be trusted as a bounds check.
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    QTest::newRow("location past the end") << TextRange{7, 0};
    // 4 lies inside the six units, but 4 + 3 = 7 does not.
    QTest::newRow("length past the end") << TextRange{4, 3};
    QTest::newRow("negative location") << TextRange{-1, 1};
    QTest::newRow("negative length") << TextRange{2, -1};
    QTest::newRow("a sum that overflows") << TextRange{2, huge};
    QTest::newRow("a huge location") << TextRange{huge, 1};
}

void TestAutoPaster::rangesOutsideTheValueAreRejected() {
    QFETCH(TextRange, range);
    QCOMPARE(AutoPaster::replacingRange(QStringLiteral("abcdef"), range, QStringLiteral("XY")), std::nullopt);
    // The boundary that must still pass: location 6 with length 0 is the end of "abcdef", and the
    // text is appended.
    QCOMPARE(AutoPaster::replacingRange(QStringLiteral("abcdef"), TextRange{6, 0}, QStringLiteral("XY")),
             QStringLiteral("abcdefXY"));
}

// A null target skips only the activation. The script then runs without an application name, and
// the keystroke follows as the script fails.
void TestAutoPaster::withoutTargetNothingIsActivated() {
    m_platform->pasteKeystroke().setScriptSucceeds(false);
    paste(nullptr, QStringLiteral("XY"));
    // The wait happens all the same, before the focused element is asked.
    QCOMPARE(events(), QStringList({"wait 200", "runPasteScript", "postPasteKeystroke"}));
}

void TestAutoPaster::aTargetThatQuitIsNotActivated() {
    // Locked before the application quits, so the paster gets a real object that has ended rather
    // than a null pointer.
    const std::shared_ptr<FakeApplication> editor = m_editor.lock();
    m_platform->workspace().quit(m_editor);
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    paste(editor, QStringLiteral("XY"));
    QCOMPARE(events(), QStringList({"wait 200", "setSelectedText XY"}));
}

// Uses AutoPaster's default scheduling, so the wait really elapses and no "wait" entry is logged.
void TestAutoPaster::pasteReturnsBeforeItsSteps() {
    m_platform->accessibility().focusTextField().acceptsSelectedText = true;
    AutoPaster paster(m_platform->accessibility(), m_platform->pasteKeystroke(), m_platform->beeper());
    const QSignalSpy ended(&paster, &AutoPaster::pasteFinished);
    paster.paste(m_editor.lock(), QStringLiteral("XY"));
    // The wait after the activation is a timer, not a sleep: the loop turns meanwhile.
    QCOMPARE(events(), QStringList({"activate Editor"}));
    QCOMPARE(ended.count(), 0);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(events(), QStringList({"activate Editor", "setSelectedText XY"}));
}

// The second paste is requested before the event loop has turned. It must wait for the whole first
// one; otherwise Browser would come to the front before the text meant for Editor is delivered.
void TestAutoPaster::pastesInQuickSuccessionRunInOrder() {
    const std::shared_ptr<FakeApplication> browser =
        m_platform->workspace()
            .launch(502, QStringLiteral("org.example.browser"), QStringLiteral("Browser"))
            .lock();
    const std::unique_ptr<AutoPaster> paster = makePaster();
    const QSignalSpy ended(paster.get(), &AutoPaster::pasteFinished);
    paster->paste(m_editor.lock(), QStringLiteral("first"));
    paster->paste(browser, QStringLiteral("second"));
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(events(), QStringList({"activate Editor", "wait 200", "runPasteScript Editor",
                                    "activate Browser", "wait 200", "runPasteScript Browser"}));
}

// Activation and wait request happen inside paste() itself, so they stay in the log. The script is
// set to fail so that a step still running would add two events.
void TestAutoPaster::nothingHappensOnceThePasterIsGone() {
    m_platform->pasteKeystroke().setScriptSucceeds(false);
    std::unique_ptr<AutoPaster> paster = makePaster();
    paster->paste(m_editor.lock(), QStringLiteral("XY"));
    paster.reset();
    // Zero timers fire in order: once this one has, the step the paster had asked for is due.
    bool sentinelFired = false;
    QTimer::singleShot(0, [&sentinelFired] { sentinelFired = true; });
    QTRY_VERIFY(sentinelFired);
    QCOMPARE(events(), QStringList({"activate Editor", "wait 200"}));
}

// A QCoreApplication is enough for the timers and needs no display. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAutoPaster)
#include "TestAutoPaster.moc"
