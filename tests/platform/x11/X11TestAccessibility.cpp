/*
 * Exercises the platform's accessibility interface on text fields that run in other processes. The
 * binary plays both parts: with --field it is a Qt text field, otherwise it runs the tests, which
 * start that field or a GTK 3 one from the embedded script, then read, edit or stop it. The test
 * functions share one platform and run in the order of their declaration, which matters: the check
 * without an accessibility bus has to come before the first request that enables it. Results come
 * through callbacks, which answerOf() turns into optional return values.
 */
#include "AnswerOf.h"
#include "CiSkip.h"
#include "X11TestSupport.h"
#include "platform/atspi/AtspiFocusSearch.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>

#include <signal.h>

using namespace X11TestSupport;
using namespace std::chrono_literals;

namespace {

// The other application of the tests: a Qt text field that reports each change of its text.
int runField(int argc, char** argv) {
    QApplication application(argc, argv);
    QLineEdit field(QStringLiteral("abcdef"));
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        // Standard output is a pipe here and so fully buffered: without the flush the test would
        // not see the line in time.
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    // Between "ab" and "cdef", where the GTK script puts its caret too. The tests count on it:
    // they expect the range {2, 0} at first, and inserted text after "ab".
    field.setCursorPosition(2);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        // Showing the window does not give it the focus at once, so this is polled every 50 ms.
        // "ready" is the line startField() waits for.
        if (field.hasFocus()) {
            ready.stop();
            std::puts("ready");
            std::fflush(stdout);
        }
    });
    ready.start(50);
    return application.exec();
}

// The same field in GTK 3, through Debian's Python bindings.
constexpr char gtkField[] = R"(
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk

window = Gtk.Window()
field = Gtk.Entry(text="abcdef")
field.set_editable("--read-only" not in sys.argv)
field.connect("changed", lambda entry: print("text " + entry.get_text(), flush=True))
window.add(field)
window.show_all()
window.present()

def report_when_focused():
    if not (window.is_active() and field.has_focus()):
        return True
    field.select_region(2, 2)
    print("ready", flush=True)
    return False

field.grab_focus_without_selecting()
GLib.timeout_add(50, report_when_focused)
Gtk.main()
)";

// A fixed path instead of a search in PATH, since the bindings are installed for the system's
// interpreter.
constexpr char python[] = "/usr/bin/python3";

// Tries the script's own imports in a child process. A missing interpreter gives a negative
// result, so it counts as no GTK as well.
bool hasGtk() {
    return QProcess::execute(
               QString::fromLatin1(python),
               {"-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"}) == 0;
}

// Starts the field of the toolkit as another application and waits until it has the focus.
OwnedProcess startField(const QString& toolkit = QStringLiteral("Qt"), const QStringList& arguments = {}) {
    OwnedProcess field(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Has a Qt application switch its accessibility bridge on whatever the desktop's status says.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    field->setProcessEnvironment(environment);
    if (toolkit == QStringLiteral("GTK"))
        field->start(QString::fromLatin1(python),
                     QStringList{"-c", QString::fromLatin1(gtkField)} + arguments);
    else
        field->start(QCoreApplication::applicationFilePath(), {"--field"});
    // The result is not looked at here: callers check state() or poll readField() afterwards.
    field->waitForReadyRead(10000);
    // Takes the "ready" line off, which leaves the reports of text changes for the tests to read.
    field->readLine();
    return field;
}

bool isBusEnabled() {
    // Calling a service can make D-Bus start it, so noElementWithoutAccessibilityBus() asks for
    // the registered name instead. A failed read gives an invalid value, which counts as false.
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.a11y.Status"));
    return status.property("IsEnabled").toBool();
}

// What the focused field showed.
struct FieldState {
    // Either member is empty when the element gave no such answer, independently of the other.
    std::optional<QString> value;
    std::optional<TextRange> range;
};

} // namespace

class X11TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trustedWhereXtestIsOffered();
    void noElementWithoutAccessibilityBus();
    void requestingTrustEnablesAccessibilityBus();
    void editsFocusedFieldOfAnotherApplication_data();
    void editsFocusedFieldOfAnotherApplication();
    void insertsWholeTextInEveryToolkit_data();
    void insertsWholeTextInEveryToolkit();
    void readOnlyFieldAnswersInsertionButKeepsItsValue();
    void hungApplicationCostsTheMainThreadNothing();
    void quittingDuringHungSearchDoesNotWaitForIt();

private:
    Accessibility& accessibility() { return *m_platform->accessibility; }
    // Applications join the accessibility bus only while it is enabled.
    void enableAccessibilityBus();
    // An empty optional is not the outcome None: tests check has_value() first and the outcome
    // after it.
    std::optional<FocusedElement> find();
    // The focused element; null when none was found.
    std::shared_ptr<AccessibleElement> focused();
    // The focused field as an element of it shows it; no value when there is none.
    std::optional<FieldState> readField();

    // Replaced in the middle of quittingDuringHungSearchDoesNotWaitForIt(), so go through
    // accessibility() each time and keep no reference to what it returns.
    std::unique_ptr<Platform> m_platform;
};

void X11TestAccessibility::enableAccessibilityBus() {
    accessibility().requestTrust();
    QTRY_VERIFY_WITH_TIMEOUT(isBusEnabled(), 10000);
}

std::optional<FocusedElement> X11TestAccessibility::find() {
    return answerOf<FocusedElement>(
        [this](auto done) { accessibility().findFocusedElement(std::move(done)); });
}

std::shared_ptr<AccessibleElement> X11TestAccessibility::focused() {
    const std::optional<FocusedElement> found = find();
    return found ? found->element : nullptr;
}

std::optional<FieldState> X11TestAccessibility::readField() {
    // Searches anew on every call. That makes it fit for polling: a field that has not joined the
    // bus yet is found by a later call.
    const std::shared_ptr<AccessibleElement> element = focused();
    if (!element)
        return std::nullopt;
    FieldState state;
    // Two layers of optional: the outer one is empty without an answer, the inner one when the
    // answer holds no value. value_or() folds both into an empty member.
    state.value = answerOf<std::optional<QString>>([&](auto done) {
                      element->value(std::move(done));
                  }).value_or(std::nullopt);
    state.range = answerOf<std::optional<TextRange>>([&](auto done) {
                      element->selectedTextRange(std::move(done));
                  }).value_or(std::nullopt);
    return state;
}

void X11TestAccessibility::initTestCase() {
    // Has to come before create(), so that the name of the desktop the tests run on cannot
    // influence the platform.
    qunsetenv("XDG_CURRENT_DESKTOP");
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->accessibility);
}

void X11TestAccessibility::trustedWhereXtestIsOffered() {
    // No test has called requestTrust() yet at this point, so the trust cannot stem from such a
    // request.
    QVERIFY(accessibility().isProcessTrusted());
}

void X11TestAccessibility::noElementWithoutAccessibilityBus() {
    // This asks the bus daemon about the name only and does not start the service. In a session
    // that already runs it, the case cannot be tested.
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
        QSKIP("The accessibility bus was started before this test");
    const std::optional<FocusedElement> found = find();
    QVERIFY(found.has_value());
    QCOMPARE(found->outcome, FocusedElement::Outcome::None);
    // Asking must not start the bus either.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")));
}

void X11TestAccessibility::requestingTrustEnablesAccessibilityBus() {
    // Later tests repeat this request through enableAccessibilityBus(), so asking again while the
    // bus is enabled has to work too.
    accessibility().requestTrust();
    QTRY_VERIFY(isBusEnabled());
}

void X11TestAccessibility::editsFocusedFieldOfAnotherApplication_data() {
    QTest::addColumn<QString>("toolkit");
    QTest::newRow("Qt") << QStringLiteral("Qt");
    QTest::newRow("GTK") << QStringLiteral("GTK");
}

void X11TestAccessibility::editsFocusedFieldOfAnotherApplication() {
    QFETCH(QString, toolkit);
    if (toolkit == QStringLiteral("GTK") && !hasGtk())
        CI_SKIP("GTK 3 for Python is not installed (gir1.2-gtk-3.0, python3-gi)");
    enableAccessibilityBus();
    OwnedProcess field = startField(toolkit);
    QVERIFY(field->state() == QProcess::Running);

    std::optional<FieldState> state;
    // The macro evaluates the assignment on each try, so state holds the reading that ended the
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT((state = readField()).has_value(), 10000);
    QCOMPARE(state->value.value_or("<none>"), QStringLiteral("abcdef"));
    // A range is a position and a length; length 0 is a bare caret.
    QCOMPARE(state->range, std::optional(TextRange{2, 0}));

    // Inserted at the caret, which then stands behind the text.
    std::shared_ptr<AccessibleElement> element = focused();
    QVERIFY(element);
    QCOMPARE(answerOf<bool>([&](auto done) { element->setSelectedText("XY", std::move(done)); }),
             std::optional(true));
    // The value is read through a new search and polled, as the field may apply the edit after the
    // call was answered.
    QTRY_COMPARE(readField().value_or(FieldState{}).value.value_or("<none>"), QStringLiteral("abXYcdef"));
    // Caret at 2 plus the two characters of "XY".
    QCOMPARE(readField().value_or(FieldState{}).range, std::optional(TextRange{4, 0}));

    QCOMPARE(answerOf<bool>([&](auto done) { element->setValue("a😀b", std::move(done)); }),
             std::optional(true));
    QTRY_COMPARE(readField().value_or(FieldState{}).value.value_or("<none>"), QStringLiteral("a😀b"));
    // Asks the element already held, without a new search, so the selection is read from the
    // object it was set on.
    const auto range = [&element] {
        return answerOf<std::optional<TextRange>>(
                   [&](auto done) { element->selectedTextRange(std::move(done)); })
            .value_or(std::nullopt);
    };
    // Positions count UTF-16 code units: "a😀b" has 1 + 2 + 1 = 4, so 3 lies between the emoji and
    // "b". AT-SPI counts characters, where the same place is 2, so an unconverted offset would
    // show here.
    QCOMPARE(answerOf<bool>([&](auto done) {
                 element->setSelectedTextRange({3, 0}, std::move(done));
             }),
             std::optional(true));
    QCOMPARE(range(), std::optional(TextRange{3, 0}));
    QCOMPARE(answerOf<bool>([&](auto done) {
                 // Position 1 and length 2 cover exactly the emoji, one character of two code
                 // units.
                 element->setSelectedTextRange({1, 2}, std::move(done));
             }),
             std::optional(true));
    QCOMPARE(range(), std::optional(TextRange{1, 2}));
    // With a selection, the text takes its place: "a", "z", "b".
    QCOMPARE(answerOf<bool>([&](auto done) { element->setSelectedText("z", std::move(done)); }),
             std::optional(true));
    QTRY_COMPARE(readField().value_or(FieldState{}).value.value_or("<none>"), QStringLiteral("azb"));
    // The field itself says so too.
    QByteArray output;
    // Each read empties the process's buffer and may return part of a line, so the pieces are
    // collected across the tries.
    QTRY_VERIFY((output += field->readAllStandardOutput()).contains("text azb"));
}

void X11TestAccessibility::insertsWholeTextInEveryToolkit_data() {
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("text");
    for (const QString& toolkit : {QStringLiteral("Qt"), QStringLiteral("GTK")}) {
        const QByteArray name = toolkit.toUtf8();
        QTest::newRow(name + " CJK") << toolkit << QStringLiteral("漢字かな");
        // The units differ widely in this row: 4 characters, 7 UTF-16 code units and 13 UTF-8
        // bytes, so a length in the wrong unit cannot pass by chance.
        QTest::newRow(name + " emoji") << toolkit << QStringLiteral("😀👍🏽!");
        QTest::newRow(name + " mixed") << toolkit << QStringLiteral("é中😀z");
    }
}

// The length handed over counts in the toolkit's own unit: a byte count read as UTF-16 code units
// would append garbage, one read as bytes would cut the text.
void X11TestAccessibility::insertsWholeTextInEveryToolkit() {
    QFETCH(QString, toolkit);
    QFETCH(QString, text);
    if (toolkit == QStringLiteral("GTK") && !hasGtk())
        CI_SKIP("GTK 3 for Python is not installed (gir1.2-gtk-3.0, python3-gi)");
    enableAccessibilityBus();
    OwnedProcess field = startField(toolkit);
    QVERIFY(field->state() == QProcess::Running);
    // The field needs time to appear on the bus; without this wait focused() below could come back
    // null.
    QTRY_VERIFY_WITH_TIMEOUT(readField().has_value(), 10000);

    std::shared_ptr<AccessibleElement> element = focused();
    QVERIFY(element);
    QCOMPARE(answerOf<bool>([&](auto done) { element->setSelectedText(text, std::move(done)); }),
             std::optional(true));
    const QString expected = QStringLiteral("ab") + text + QStringLiteral("cdef");
    QTRY_COMPARE(readField().value_or(FieldState{}).value.value_or("<none>"), expected);
    // QString::size() counts UTF-16 code units, as the range does: the emoji row expects the caret
    // at 2 + 7 = 9.
    QCOMPARE(readField().value_or(FieldState{}).range, std::optional(TextRange{2 + text.size(), 0}));
    QByteArray output;
    QTRY_VERIFY((output += field->readAllStandardOutput()).contains("text " + expected.toUtf8()));
}

// GTK answers every insertion as done, also where the field takes none: the value read back is
// what tells.
void X11TestAccessibility::readOnlyFieldAnswersInsertionButKeepsItsValue() {
    if (!hasGtk())
        CI_SKIP("GTK 3 for Python is not installed (gir1.2-gtk-3.0, python3-gi)");
    enableAccessibilityBus();
    OwnedProcess field = startField(QStringLiteral("GTK"), {QStringLiteral("--read-only")});
    QVERIFY(field->state() == QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(readField().has_value(), 10000);

    std::shared_ptr<AccessibleElement> element = focused();
    QVERIFY(element);
    // True says only that the call was answered; the comparison after it decides.
    QCOMPARE(answerOf<bool>([&](auto done) { element->setSelectedText("XY", std::move(done)); }),
             std::optional(true));
    // The outer optional says that the element answered, the inner one that the answer holds a
    // value.
    QCOMPARE(answerOf<std::optional<QString>>([&](auto done) { element->value(std::move(done)); }),
             std::optional(std::optional<QString>(QStringLiteral("abcdef"))));
}

void X11TestAccessibility::hungApplicationCostsTheMainThreadNothing() {
    enableAccessibilityBus();
    OwnedProcess field = startField();
    // The field has to be reachable before it is stopped: the test is about a known application
    // that falls silent, not one that never joined the bus.
    QTRY_VERIFY_WITH_TIMEOUT(readField().has_value(), 10000);
    ::kill(pid_t(field->processId()), SIGSTOP);

    // Each call into the stopped field waits a quarter of a second for an answer: a main thread
    // that waited too would miss most of these ticks.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // The timer fires on the main thread, so it counts only while find() leaves the event loop
    // running.
    ticker.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<FocusedElement> found = find();
    // Read at once, so that the checks below do not add to the measured time.
    const qint64 answeredAfter = elapsed.elapsed();
    QVERIFY(found.has_value());
    // Silence must not be reported as None, which would claim that no element has the focus.
    QCOMPARE(found->outcome, FocusedElement::Outcome::Unanswered);
    // Five ticks need about 50 ms of a free event loop, less than a single one of those
    // quarter-second waits.
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    // The search gives up at its budget. A second on top is for the calls under way by then, and
    // for a loaded machine that keeps the bus or the main thread waiting.
    const std::chrono::milliseconds bound = AtspiFocusSearch::budget + 1000ms;
    QVERIFY2(answeredAfter <= bound.count(),
             qPrintable(
                 QStringLiteral("answered after %1 ms, more than %2").arg(answeredAfter).arg(bound.count())));

    // The field answers again once it runs again.
    ::kill(pid_t(field->processId()), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(readField().value_or(FieldState{}).value.value_or("<none>"),
                              QStringLiteral("abcdef"), 10000);
}

void X11TestAccessibility::quittingDuringHungSearchDoesNotWaitForIt() {
    enableAccessibilityBus();
    OwnedProcess field = startField();
    QTRY_VERIFY_WITH_TIMEOUT(readField().has_value(), 10000);
    ::kill(pid_t(field->processId()), SIGSTOP);

    bool answered = false;
    // Called directly, as find() would wait for the answer and the platform has to go while the
    // search is still under way.
    accessibility().findFocusedElement([&answered](const FocusedElement&) { answered = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    // Destroys the platform and its accessibility object with the search pending, as quitting
    // does.
    m_platform.reset();
    // The alternative to giving up is waiting for the stopped field, so a generous bound is enough.
    QVERIFY(elapsed.elapsed() < 2000);
    // An answer that was already queued for this thread would be delivered here, and the check
    // below would catch it.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!answered);

    // A new platform connects again.
    m_platform = X11Platform::create();
    ::kill(pid_t(field->processId()), SIGCONT);
    // The stopped field survived the change of platform: the new one finds the same process with
    // its text intact.
    QTRY_COMPARE_WITH_TIMEOUT(readField().value_or(FieldState{}).value.value_or("<none>"),
                              QStringLiteral("abcdef"), 10000);
}

int main(int argc, char** argv) {
    // Comes before the QApplication below because runField() creates its own, and a process can
    // have only one. The option counts only as the first argument, where startField() puts it.
    if (argc > 1 && qstrcmp(argv[1], "--field") == 0)
        return runField(argc, argv);
    QApplication application(argc, argv);
    // Declared after the application, so the platform it owns is destroyed while the QApplication
    // still exists.
    X11TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11TestAccessibility.moc"
