// Pastes many texts from Tavrel's popup into mousepad with the accessibility bus on, restarting
// mousepad every few pastes, and counts how each text arrived: once, twice or not at all, and
// whether Tavrel still runs. Run it inside scripts/x-session.sh; scripts/paste-soak.sh does.
#include "Desktop.h"
#include "Editors.h"
#include "FreshUser.h"
#include "PasteLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>

#include <cstdio>

namespace {

// Upper limit in milliseconds for one wait, not a pause: a wait ends as soon as its condition
// holds. start() allows a fifth of it, 2000 ms, per attempt.
constexpr int waitMilliseconds = 10000;
const QString tavrelClass = QStringLiteral("^tavrel$");

// The numbers stay text until main() converts them. Text that is no number converts to 0, so a bad
// --pastes ends in the usage message, while a bad --restart-every becomes 1.
struct Options {
    QString tavrel;
    QString pastes = QStringLiteral("300");
    QString restartEvery = QStringLiteral("3");
};

// The first three need not add up to the pastes made: pasteOnce() can return before it counts, and
// a single copy that came too late falls in none of them.
struct Tally {
    int once = 0;
    int twice = 0;
    int missing = 0;
    int keystrokes = 0;
    qint64 slowestMilliseconds = 0;
};

// start() comes first, then restartEditor() before the first pasteOnce(), since m_editor has no
// process or window until then.
class Soak {
public:
    explicit Soak(Options options)
        : m_options(std::move(options))
        , m_editors(m_desktop, m_user.path()) {}

    bool start();
    // False once Tavrel or mousepad has gone, or the popup did not open.
    bool pasteOnce(int number);
    bool restartEditor();
    const Tally& tally() const { return m_tally; }
    bool tavrelRuns() const { return m_tavrel && m_tavrel->state() == QProcess::Running; }
    const PasteLog& pasteLog() const { return m_pasteLog; }

private:
    bool popupShown() const;

    Options m_options;
    // Members are built in this order: m_editors and m_pasteLog take paths from m_user, and
    // m_editors also takes m_desktop, so both must stay below what they use.
    FreshUser m_user;
    Desktop m_desktop;
    Editors m_editors;
    PasteLog m_pasteLog{m_user.filePath(QStringLiteral("paste.log"))};
    QProcess* m_tavrel = nullptr;
    QProcess* m_mousepad = nullptr;
    Editor m_editor;
    Tally m_tally;
};

bool Soak::start() {
    if (!m_user.make() || !m_editors.installKeystrokeNoter())
        return false;
    // The outcome of the command is not looked at here; the check after it decides. --print-reply
    // makes dbus-send wait for the answer.
    Desktop::run(QStringLiteral("dbus-send"),
                 {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                  "variant:boolean:true"});
    if (!Editors::isAccessibilityBusRunning()) {
        std::fputs("the accessibility bus did not start\n", stderr);
        return false;
    }
    m_tavrel = m_pasteLog.startTavrel(m_desktop, m_options.tavrel, m_user.environment());
    // Tavrel records copies made once it is up, not the one it finds at its start: the copy is
    // made again until it is recorded.
    for (int attempt = 0; m_tavrel && attempt < 10; ++attempt) {
        if (m_desktop.copy("soak start") &&
            QTest::qWaitFor([&] { return m_user.history().value(0) == u"soak start"; }, waitMilliseconds / 5))
            return true;
    }
    return false;
}

bool Soak::restartEditor() {
    // On the first call m_mousepad is still null. Later the old editor is stopped before its file
    // is replaced under it.
    m_desktop.stop(m_mousepad);
    m_editor = {&editorPrograms.first(), nullptr, 0, m_user.filePath(QStringLiteral("soak.txt"))};
    QFile(m_editor.file).remove();
    QFile file(m_editor.file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    QProcessEnvironment environment = m_user.environment();
    // The memory backend keeps settings inside the process, so nothing one mousepad changes
    // carries over to the next.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_mousepad = m_desktop.start(QStringLiteral("mousepad"), {m_editor.file}, environment);
    m_editor.process = m_mousepad;
    return m_mousepad && QTest::qWaitFor(
                             [&] {
                                 // While no window is listed, value(0) gives 0, which keeps the
                                 // wait going.
                                 m_editor.window = Desktop::windows(m_mousepad->processId(),
                                                                    m_editor.program->windowClass, true)
                                                       .value(0);
                                 return m_editor.window != 0;
                             },
                             waitMilliseconds);
}

bool Soak::popupShown() const {
    for (const Desktop::WindowId id : Desktop::windows(m_tavrel->processId(), tavrelClass, true)) {
        const std::optional<Desktop::Window> window = Desktop::window(id);
        // A window may vanish between the listing and this query, hence the optional. Toolkit
        // menus and tooltips are commonly override-redirect, so they do not pass for the popup.
        if (window && window->isViewable && !window->isOverrideRedirect &&
            Desktop::windowTypes(id).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
            return true;
    }
    return false;
}

// The text differs from every other one, so that a paste arriving late is told apart.
bool Soak::pasteOnce(int number) {
    const std::optional<qint64> offset = m_editors.ready(m_editor);
    // The space after the number keeps one text from being found inside another: "soak 1 " does
    // not occur in "soak 12 ".
    const QString text = QStringLiteral("soak %1 漢字 😀").arg(number);
    // The popup is opened only once the text is the newest entry; opened sooner, it could show a
    // history without it.
    if (!offset || !m_desktop.copy(text.toUtf8()) ||
        !QTest::qWaitFor([&] { return m_user.history().value(0) == text; }, waitMilliseconds))
        return false;
    const qsizetype keystrokesBefore = m_editors.pasteKeystrokes();
    // The popup is placed by the pointer, so a fixed point keeps its position the same from paste
    // to paste.
    Desktop::moveTo(QPoint(900, 500));
    Desktop::key(QStringLiteral("super+shift+v"));
    if (!QTest::qWaitFor([&] { return popupShown(); }, waitMilliseconds))
        return false;
    QElapsedTimer sincePaste;
    sincePaste.start();
    Desktop::key(QStringLiteral("Return"));
    const bool arrived = Editors::waitForArrival(m_editor, *offset, text);
    // A paste that never arrives counts too, with the time spent waiting for it.
    m_tally.slowestMilliseconds = std::max(m_tally.slowestMilliseconds, sincePaste.elapsed());
    // Anything late shows up in front of the sentinel.
    Desktop::type(sentinel);
    Editors::waitForFile(m_editor, *offset,
                         [](const QString& content) { return content.endsWith(sentinel); });
    const qsizetype copies = Editors::fileText(m_editor, *offset).count(text);
    // One copy in time adds to once, two or three add to twice, none adds to missing.
    m_tally.once += arrived && copies == 1;
    m_tally.twice += copies > 1;
    m_tally.missing += copies == 0;
    m_tally.keystrokes += int(m_editors.pasteKeystrokes() - keystrokesBefore);
    // A doubled or missing text does not stop the run; only the tally shows it.
    return tavrelRuns();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Options options;
    Desktop::takeOptions(application.arguments(),
                         {{QStringLiteral("--tavrel"), &options.tavrel},
                          {QStringLiteral("--pastes"), &options.pastes},
                          {QStringLiteral("--restart-every"), &options.restartEvery}});
    const int pastes = options.pastes.toInt();
    // At least 1, because the loop divides by it.
    const int restartEvery = std::max(1, options.restartEvery.toInt());
    if (options.tavrel.isEmpty() || pastes <= 0) {
        std::fputs("usage: PasteSoak --tavrel PROGRAM [--pastes N] [--restart-every K]\n", stderr);
        return 2;
    }
    Soak soak(options);
    if (!soak.start()) {
        std::fputs("Tavrel did not start recording\n", stderr);
        return 1;
    }
    int done = 0;
    // After a break, done leaves out the paste that failed, though it may have been tallied: if
    // Tavrel dies during the eighth paste, 7 is printed while the tally covers 8.
    for (; done < pastes; ++done) {
        // With 3, mousepad is started before pastes 0, 3, 6 and so on; paste 0 always gets the
        // first one.
        if (done % restartEvery == 0 && !soak.restartEditor())
            break;
        if (!soak.pasteOnce(done))
            break;
    }
    const Tally& tally = soak.tally();
    std::printf("pastes: %d of %d\nonce: %d\ntwice or more: %d\nmissing: %d\npaste keystrokes: %d\n"
                "slowest arrival: %lld ms\nTavrel still runs: %s\nhow the pastes ended:\n",
                done, pastes, tally.once, tally.twice, tally.missing, tally.keystrokes,
                static_cast<long long>(tally.slowestMilliseconds), soak.tavrelRuns() ? "yes" : "no");
    // The map sorts by outcome text, so the printed order does not depend on which came first.
    QMap<QString, int> outcomes;
    for (const QString& outcome : soak.pasteLog().outcomes())
        ++outcomes[outcome];
    for (auto outcome = outcomes.cbegin(); outcome != outcomes.cend(); ++outcome)
        std::printf("  %d: %s\n", outcome.value(), qPrintable(outcome.key()));
    return done == pastes && tally.once == pastes && soak.tavrelRuns() ? 0 : 1;
}
