/*
 * Checks the sentences that describe what the desktop lets the program do, without asking a real
 * desktop. Each data row fills a DesktopReport by hand, and statusText() joins it with a history
 * state, the default shortcut and a language. One test compares the full list of lines, the other
 * the shorter list of unusual ones. Both compare whole lists, so a changed wording, an extra line
 * or a different order fails the row.
 */
#include "ui/DesktopStatusText.h"

#include "i18n/Localizer.h"

#include <QTest>

#include <array>

namespace {

using Clipboard = DesktopReport::Clipboard;
using Road = DesktopReport::Road;
using Binding = DesktopReport::ShortcutBinding;
using Keeping = HistoryStore::Keeping;

// The roads are positional: accessibility, keystroke, virtual keyboard, portal. Swapping two
// entries still compiles but describes another desktop. An empty trigger stands for a portal that
// did not describe its key.
DesktopReport report(Clipboard clipboard, std::array<Road, 4> roads, Binding binding, QString trigger = {}) {
    DesktopReport result;
    result.clipboard = clipboard;
    result.accessibility = roads[0];
    result.keystroke = roads[1];
    result.virtualKeyboard = roads[2];
    result.portal = roads[3];
    result.shortcut = binding;
    result.portalTrigger = std::move(trigger);
    return result;
}

// The language is captured by value because the lookup may run after this function has returned.
// Fixing it here keeps the expected texts independent of the language of the machine running the
// tests. The default shortcut is what the rows show as Shift-Super-V.
DesktopStatusText statusText(const DesktopReport& desktop, Keeping keeping, AppLanguage language) {
    return DesktopStatusText(
        {desktop, keeping, KeyboardShortcut::defaultShortcut()},
        [language](LocalizedTextKey key) { return Localizer::localizedIn(language, key); });
}

// Missing roads are left out of the paste line, so this set reads "accessibility, keystroke".
constexpr std::array<Road, 4> x11Roads{Road::allowed, Road::allowed, Road::missing, Road::missing};
constexpr std::array<Road, 4> noRoads{Road::missing, Road::missing, Road::missing, Road::missing};

} // namespace

class TestDesktopStatusText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saysEveryFact_data();
    void saysEveryFact();
    void onlyWhatIsMissingIsUnusual_data();
    void onlyWhatIsMissingIsUnusual();
};

void TestDesktopStatusText::saysEveryFact_data() {
    QTest::addColumn<DesktopReport>("desktop");
    QTest::addColumn<Keeping>("keeping");
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("X11 desktop") << report(Clipboard::x11, x11Roads, Binding::ownGrab) << Keeping::Saved
                                 << AppLanguage::english
                                 << QStringList{u"Clipboard: X11"_qs,
                                                u"Automatic paste: accessibility, keystroke"_qs,
                                                u"Global Shortcut: Shift-Super-V (Tavrel’s own)"_qs,
                                                u"History: saved"_qs};
    // The portal's own description wins over the configured shortcut: the line shows Meta+Shift+V,
    // not Shift-Super-V. Roads not yet allowed stay in the list with a remark, in the same order
    // as the allowed ones.
    QTest::newRow("Wayland with a portal")
        << report(Clipboard::waylandDataControl,
                  {Road::notYetAllowed, Road::allowed, Road::allowed, Road::notYetAllowed}, Binding::portal,
                  u"Meta+Shift+V"_qs)
        << Keeping::HeldByAnother << AppLanguage::english
        << QStringList{
               u"Clipboard: Wayland (data-control)"_qs, u"Copies in Wayland applications: recorded"_qs,
               u"Automatic paste: accessibility (not allowed yet), keystroke, virtual keyboard, desktop "
               "portal (not allowed yet)"_qs,
               u"Global Shortcut: Meta+Shift+V (bound by the desktop)"_qs,
               u"History: kept in memory only (another Tavrel saves it)"_qs};
    // With an empty trigger the line falls back to the configured shortcut, but still says that
    // the desktop bound it.
    QTest::newRow("portal without a description of its key")
        << report(Clipboard::waylandDataControl, x11Roads, Binding::portal) << Keeping::Saved
        << AppLanguage::english
        << QStringList{u"Clipboard: Wayland (data-control)"_qs,
                       u"Copies in Wayland applications: recorded"_qs,
                       u"Automatic paste: accessibility, keystroke"_qs,
                       u"Global Shortcut: Shift-Super-V (bound by the desktop)"_qs, u"History: saved"_qs};
    QTest::newRow("XWayland alone, nothing to paste with")
        << report(Clipboard::xwaylandOnly, noRoads, Binding::desktopMustBind) << Keeping::NotRegularFile
        << AppLanguage::english
        << QStringList{u"Clipboard: XWayland only"_qs, u"Copies in Wayland applications: not recorded"_qs,
                       u"Automatic paste: none; entries are only copied, paste them yourself"_qs,
                       u"Global Shortcut: none; bind tavrel --show in the desktop’s keyboard settings"_qs,
                       u"History: kept in memory only (history.json is not a regular file)"_qs};
    // The line about copies in Wayland applications is absent here, as it is for X11; it appears
    // in the rows for data-control and XWayland.
    QTest::newRow("German, no display")
        << report(Clipboard::focusOnly, noRoads, Binding::desktopMustBind) << Keeping::NoFolder
        << AppLanguage::german
        << QStringList{
               u"Zwischenablage: nur solange ein Tavrel-Fenster den Fokus hat"_qs,
               u"Automatisches Einfügen: keines; Einträge werden nur kopiert, fügen Sie sie selbst ein"_qs,
               u"Globales Tastenkürzel: keines; weisen Sie tavrel --show in den Tastatureinstellungen "
               "des Desktops ein Tastenkürzel zu"_qs,
               u"Verlauf: nur im Arbeitsspeicher (sein Ordner lässt sich nicht anlegen)"_qs};
    // The key names and the file name stay untranslated inside the Japanese sentences.
    QTest::newRow("Japanese, a link")
        << report(Clipboard::x11, x11Roads, Binding::ownGrab) << Keeping::LinkToOtherFile
        << AppLanguage::japanese
        << QStringList{u"クリップボード: X11"_qs, u"自動貼り付け: アクセシビリティ, キー入力"_qs,
                       u"グローバルショートカット: Shift-Super-V (Tavrel が直接受け取ります)"_qs,
                       u"履歴: メモリ内のみに保持 (history.json が履歴ではないファイルへのリンクです)"_qs};
}

void TestDesktopStatusText::saysEveryFact() {
    QFETCH(DesktopReport, desktop);
    QFETCH(Keeping, keeping);
    QFETCH(AppLanguage, language);
    QFETCH(QStringList, lines);
    QCOMPARE(statusText(desktop, keeping, language).lines(), lines);
}

void TestDesktopStatusText::onlyWhatIsMissingIsUnusual_data() {
    QTest::addColumn<DesktopReport>("desktop");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("X11 desktop") << report(Clipboard::x11, x11Roads, Binding::ownGrab) << QStringList();
    // A road awaiting permission counts as a way to paste: three are missing, yet the one not yet
    // allowed keeps the paste line out of the unusual ones.
    QTest::newRow("Wayland, paste not allowed yet")
        << report(Clipboard::waylandDataControl,
                  {Road::missing, Road::missing, Road::missing, Road::notYetAllowed}, Binding::portal)
        << QStringList();
    QTest::newRow("XWayland alone")
        << report(Clipboard::xwaylandOnly, noRoads, Binding::desktopMustBind)
        << QStringList{u"Clipboard: XWayland only"_qs, u"Copies in Wayland applications: not recorded"_qs,
                       u"Automatic paste: none; entries are only copied, paste them yourself"_qs,
                       u"Global Shortcut: none; bind tavrel --show in the desktop’s keyboard settings"_qs};
    // Paste and shortcut both work in this row, so the clipboard line stands alone, which shows
    // that each fact is judged separately.
    QTest::newRow("no display") << report(Clipboard::focusOnly, x11Roads, Binding::ownGrab)
                                << QStringList{u"Clipboard: only while a Tavrel window has the focus"_qs};
}

// The history's own notices are the store's: a history kept in memory is no extra line.
void TestDesktopStatusText::onlyWhatIsMissingIsUnusual() {
    QFETCH(DesktopReport, desktop);
    QFETCH(QStringList, lines);
    // HeldByAnother makes lines() say that the history is kept in memory only, so the rows
    // expecting an empty list would fail if unusualLines() passed that on.
    QCOMPARE(statusText(desktop, Keeping::HeldByAnother, AppLanguage::english).unusualLines(), lines);
}

// Runs with a QCoreApplication and no GUI, so the code tested here must not need a window or a
// display.
QTEST_GUILESS_MAIN(TestDesktopStatusText)
#include "TestDesktopStatusText.moc"
