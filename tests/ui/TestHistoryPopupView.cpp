/*
 * Drives the history popup and the panel that hosts it through Qt Test, with synthetic keys,
 * clicks and pointer events, and checks geometry, highlight, filtering and what screen readers are
 * told. Most tests get their view from makeView, whose callbacks do nothing but append a string to
 * m_calls, so an expected list of strings checks which action ran, on which text and in what
 * order. Panel tests hand such a view over with release(), after which the panel owns it. Tests
 * that need another language store it and reload the localizer before they build the view.
 */
#include "ui/HistoryPopupView.h"

#include "AccessibleEventLog.h"
#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "model/KeyboardShortcut.h"
#include "model/Preferences.h"
#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakeHotKeyService.h"
#include "ui/ElidedLabel.h"
#include "ui/HistoryPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <memory>

// The view keeps working after a callback fires, because the callbacks here only log: a "delete"
// leaves the row in place and a "close" leaves the view open.
class TestHistoryPopupView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowsLieAtMultiplesOfTheRowHeightNewestFirst();
    void eightEntriesScrollVerticallyOnly();
    void emptyHistoryShowsTheEmptyText_data();
    void emptyHistoryShowsTheEmptyText();
    void headerShowsNameShortcutAndClose();
    void escapeAndTheCloseButtonClose();
    void rowsReportTheStoredText();
    void panelIsAFloatingToolWindowThatDoesNotActivate();
    void panelReplacesItsContent();
    void panelFreesItsOldContentAtOnceButNotUnderItsOwnAction();
    void shownPanelTakesTheSizeOfItsNewContent();
    void panelShowsTooltipsWhileAnotherWindowIsActive();
    void keysActOnTheHighlightedRow_data();
    void keysActOnTheHighlightedRow();
    void highlightScrollsIntoView();
    void aShownPanelKeepsTheHighlightOnItsEntry_data();
    void aShownPanelKeepsTheHighlightOnItsEntry();
    void thePointerMovesTheHighlightAsInAMenu();
    void typingFilters_data();
    void typingFilters();
    void aLongQueryShowsItsEndWithinTheHeader();
    void aShownPanelKeepsTheQueryAcrossRebuilds();
    void theGlobalShortcutActsWhileThePopupHoldsTheKeyboard();
    void altWithADigitRowKeyPastesOnAnyLayout_data();
    void altWithADigitRowKeyPastesOnAnyLayout();
    void screenReadersReadTheShownRowsAsAList_data();
    void screenReadersReadTheShownRowsAsAList();
    void rowsTellTheirTextInPlainWordsAndTheKeysOnce();
    void theHighlightedRowIsTheFocusedItem_data();
    void theHighlightedRowIsTheFocusedItem();
    void openingTellsTheFirstRowButARebuildKeepsQuiet();

private:
    // The view comes back without a parent, so the caller owns it until it releases it to a panel.
    // Its callbacks capture this test object and must not outlive it.
    std::unique_ptr<HistoryPopupView> makeView(const QStringList& texts);

    // Declared before the store and the localizer, because members are destroyed in reverse order
    // and the store's file lies in this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<Localizer> m_localizer;
    FakeEventLog m_log;
    // Takes m_log by reference, so m_log has to stay declared above it. Unlike the members held by
    // pointer, these two are not rebuilt by init() and last through the whole run.
    FakeHotKeyService m_hotKeys{m_log};
    // One string for each callback that ran, as "action:text", or just "close" or "shortcut" for
    // actions that carry no text.
    QStringList m_calls;
};

// Qt Test runs this before each test function and again before each data row, so a language stored
// by one row cannot reach the next.
void TestHistoryPopupView::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    // The system languages are fixed to US English, so the English texts expected below do not
    // depend on the machine that runs the tests.
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    // Without this, the calls of an earlier data row would stand at the front of the next row's
    // list.
    m_calls.clear();
}

// The localizer was built on the store, and the store on a path in the directory, so they go in
// the reverse of the order in which init() made them.
void TestHistoryPopupView::cleanup() {
    m_localizer.reset();
    m_defaults.reset();
    m_dir.reset();
}

namespace {

// The texts of the shown rows that are drawn highlighted.
QStringList highlightedTexts(const HistoryPopupView& view) {
    // Returns a list, not a single text, so a comparison with one expected entry also fails when a
    // second row is still drawn highlighted.
    QStringList texts;
    for (const HistoryRowView* row : view.findChildren<HistoryRowView*>()) {
        // isHidden() asks about the row itself. isVisible() would be false for every row as long
        // as the view's window has not been shown, and several tests never show it.
        if (!row->isHidden() && row->isHighlighted())
            texts << row->text();
    }
    return texts;
}

} // namespace

// Builds a view without a panel: wires the logging callbacks, fills in the entries in the order
// given, newest first, and sizes the view itself.
std::unique_ptr<HistoryPopupView> TestHistoryPopupView::makeView(const QStringList& texts) {
    // A factory for callbacks: call("paste") returns a function that, given "entry 1", appends
    // "paste:entry 1". The name is captured by value because the function lives on after this call
    // returns.
    const auto call = [this](const QString& name) {
        return [this, name](const QString& reported) { m_calls << name + QLatin1Char(':') + reported; };
    };
    // The order of the three row callbacks matters, since they are matched by position: copy,
    // paste, delete.
    auto view = std::make_unique<HistoryPopupView>(m_hotKeys, *m_localizer,
                                                   HistoryRowView::Callbacks{call(QStringLiteral("copy")),
                                                                             call(QStringLiteral("paste")),
                                                                             call(QStringLiteral("delete"))},
                                                   [this] { m_calls << QStringLiteral("close"); });
    QList<ClipboardEntry> entries;
    for (const QString& text : texts)
        entries.append({text, 0});
    view->build(entries, QStringLiteral("Shift-Super-V"));
    // No panel sizes the view here, so it takes the size the panel would have for the same
    // content. Geometry checks such as the 260 pixel scroll area depend on it.
    view->resize(texts.isEmpty() ? HistoryPanel::sizeWithoutEntries : HistoryPanel::sizeWithEntries);
    return view;
}

void TestHistoryPopupView::rowsLieAtMultiplesOfTheRowHeightNewestFirst() {
    const auto view =
        makeView({QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest")});
    const auto* scrollArea = view->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    QVERIFY(scrollArea);
    QCOMPARE(scrollArea->height(), 260);
    const QWidget* document = scrollArea->widget();
    // Three rows of 34 pixels make 102, less than the 260 pixels of the scroll area: the document
    // is as tall as its rows and is not stretched to fill the space.
    QCOMPARE(document->size(), QSize(400, 102));
    // Children are found in the order in which they were added to their parent, so this list can
    // be compared index by index with the texts.
    const QList<HistoryRowView*> rows = document->findChildren<HistoryRowView*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(rows.size(), 3);
    const QStringList texts{QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest")};
    for (int index = 0; index < 3; ++index) {
        // Rows touch without gaps: row 2 starts at 2 * 34 = 68 and ends where the document does,
        // at 102.
        QCOMPARE(rows[index]->geometry(), QRect(0, index * 34, 400, 34));
        QCOMPARE(rows[index]->text(), texts[index]);
    }
    QVERIFY(!view->findChild<QLabel*>(QStringLiteral("emptyText")));
}

// Eight rows need 8 * 34 = 272 pixels and the area has 260, so this is the smallest history that
// has to scroll; seven rows take 238.
void TestHistoryPopupView::eightEntriesScrollVerticallyOnly() {
    QStringList texts;
    for (int index = 0; index < 8; ++index)
        texts << QStringLiteral("entry %1").arg(index);
    const auto view = makeView(texts);
    // The scroll bars can count as visible only once the window itself is shown, so this test has
    // to show the view.
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const auto* scrollArea = view->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    QCOMPARE(scrollArea->widget()->height(), 8 * 34);
    // The range is what does not fit in the viewport. A horizontal scroll bar would take height
    // from the viewport, and the check on it follows below.
    QCOMPARE(scrollArea->verticalScrollBar()->maximum(), 8 * 34 - scrollArea->viewport()->height());
    QVERIFY(scrollArea->verticalScrollBar()->isVisible());
    QVERIFY(!scrollArea->horizontalScrollBar()->isVisible());
    // The scroll bar covers no part of the rows: their right-hand buttons keep their margin.
    QCOMPARE(scrollArea->viewport()->width(), HistoryRowView::popupRowWidth);
}

// The first column is the value stored for the language preference, not a locale name.
void TestHistoryPopupView::emptyHistoryShowsTheEmptyText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << QStringLiteral("english") << QStringLiteral("No clipboard history yet");
    QTest::newRow("chinese") << QStringLiteral("simplifiedChinese") << QStringLiteral("还没有剪贴板历史");
}

void TestHistoryPopupView::emptyHistoryShowsTheEmptyText() {
    QFETCH(QString, language);
    QFETCH(QString, text);
    // The language is stored and reloaded before makeView, so that the view is built with the
    // texts of that language.
    m_defaults->setString(language, Preferences::appLanguage.key);
    m_localizer->reload();
    const auto view = makeView({});
    const auto* emptyText = view->findChild<QLabel*>(QStringLiteral("emptyText"));
    QVERIFY(emptyText);
    QCOMPARE(emptyText->text(), text);
    QCOMPARE(emptyText->height(), 86);
    // An empty history gets no scroll area at all, rather than an empty one. Code that looks for
    // the area, such as accessibleList below, therefore needs at least one entry.
    QVERIFY(!view->findChild<QScrollArea*>());
    QVERIFY(view->findChild<QWidget*>(QStringLiteral("separator")));
}

void TestHistoryPopupView::headerShowsNameShortcutAndClose() {
    // German tells translated texts from fixed ones: the filter hint must change with the
    // language, while "Close" must not.
    m_defaults->setString(QStringLiteral("german"), Preferences::appLanguage.key);
    m_localizer->reload();
    const auto view = makeView({QStringLiteral("one")});
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const auto* header = view->findChild<QWidget*>(QStringLiteral("header"));
    QCOMPARE(header->height(), 34);
    QCOMPARE(header->geometry().top(), 10);
    QStringList labels;
    for (const QLabel* label : header->findChildren<QLabel*>()) {
        // The search glyph is a label too, but it holds a pixmap and no text, so it is left out of
        // the list.
        if (!label->text().isEmpty())
            labels << label->text();
    }
    QCOMPARE(labels, QStringList({QStringLiteral("Tavrel"), QStringLiteral("Shift-Super-V")}));
    // With no field to type into, a glyph at the left end says that typing filters.
    const auto* glyph = header->findChild<QLabel*>(QStringLiteral("searchGlyph"));
    // The glyph mirrors the close button: both are 28 pixels square, 3 pixels from the top of the
    // 34 pixel header, which leaves 3 below, and 2 pixels from their side.
    QCOMPARE(glyph->geometry(), QRect(2, 3, 28, 28));
    QVERIFY(!glyph->pixmap().isNull());
    QCOMPARE(glyph->toolTip(), QStringLiteral("Zum Filtern tippen"));
    const auto* close = header->findChild<QToolButton*>(QStringLiteral("closeButton"));
    QCOMPARE(close->geometry(), QRect(header->width() - 30, 3, 28, 28));
    // "Close" is the same in every language.
    QCOMPARE(close->toolTip(), QStringLiteral("Close"));
    QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
    QVERIFY(!close->icon().isNull());
}

// With no query typed, the first Escape closes. The callback only logs, so the same view can then
// be closed a second time by its button.
void TestHistoryPopupView::escapeAndTheCloseButtonClose() {
    const auto view = makeView({QStringLiteral("one")});
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QCOMPARE(m_calls, QStringList{QStringLiteral("close")});
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    QCOMPARE(m_calls, QStringList({QStringLiteral("close"), QStringLiteral("close")}));
}

void TestHistoryPopupView::rowsReportTheStoredText() {
    // The spaces and line breaks matter: a row shows such text tidied up, but its callbacks must
    // report it exactly as stored, or a paste would differ from what was copied.
    const QString stored = QStringLiteral("\n  two\nlines  ");
    const auto view = makeView({QStringLiteral("other"), stored});
    // The second row is used so that a callback reporting the first entry's text would be noticed.
    const HistoryRowView* row = view->findChildren<HistoryRowView*>().at(1);
    for (const char* name : {"copyButton", "pasteButton", "deleteButton", "rowButton"})
        QTest::mouseClick(row->findChild<QToolButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    // The row itself acts as a button too: clicking it pastes, just as the paste button does,
    // hence two paste calls.
    QCOMPARE(m_calls, QStringList({QStringLiteral("copy:") + stored, QStringLiteral("paste:") + stored,
                                   QStringLiteral("delete:") + stored, QStringLiteral("paste:") + stored}));
}

// The panel shows without taking activation, yet it must still be able to accept focus and stay
// under the window manager, since it handles keys once it is activated.
void TestHistoryPopupView::panelIsAFloatingToolWindowThatDoesNotActivate() {
    HistoryPanel panel;
    QCOMPARE(panel.size(), QSize(430, 380));
    QVERIFY(panel.windowFlags().testFlag(Qt::Tool));
    QVERIFY(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!panel.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    QVERIFY(!panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(panel.testAttribute(Qt::WA_TranslucentBackground));
}

void TestHistoryPopupView::panelReplacesItsContent() {
    HistoryPanel panel;
    auto first = makeView({QStringLiteral("one")});
    // The guard is taken before release(), so it can tell when the panel has destroyed the view it
    // was given.
    QPointer<HistoryPopupView> firstView = first.get();
    panel.setContentView(first.release());
    panel.setContentView(makeView({}).release());
    panel.resize(HistoryPanel::sizeWithoutEntries);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(!firstView);
    QCOMPARE(panel.findChildren<HistoryPopupView*>().size(), 1);
    // The content fills the whole panel, here at the size used for an empty history.
    QCOMPARE(panel.contentView()->geometry(), QRect(0, 0, 430, 170));
    // The rounded corners are cut off, for desktops without a compositing manager.
    QVERIFY(!panel.mask().contains(QPoint(1, 1)));
    QVERIFY(!panel.mask().contains(QPoint(428, 168)));
    // The point 12 pixels along the top edge is already past the curve of the corner, so the mask
    // cuts off the corners only and not the whole edge.
    QVERIFY(panel.mask().contains(QPoint(12, 1)));
    QVERIFY(panel.mask().contains(QPoint(215, 85)));
}

void TestHistoryPopupView::panelFreesItsOldContentAtOnceButNotUnderItsOwnAction() {
    HistoryPanel panel;
    const QPointer<HistoryPopupView> first = makeView({QStringLiteral("one")}).release();
    panel.setContentView(first);
    panel.setContentView(makeView({QStringLiteral("two")}).release());
    // Checked with no pass of the event loop in between: a view that is not in the middle of an
    // action is deleted inside setContentView itself.
    QVERIFY(!first);

    // A row's delete rebuilds the popup from inside the old view.
    const auto rebuild = [&panel, this](const QString&) { panel.setContentView(makeView({}).release()); };
    // Built by hand because its callbacks must replace the panel's content, where those of
    // makeView only log. The same function serves for all three row actions, and only delete is
    // clicked.
    auto* acting = new HistoryPopupView(m_hotKeys, *m_localizer, {rebuild, rebuild, rebuild}, [] {});
    acting->build({{QStringLiteral("three"), 0}}, QStringLiteral("Shift-Super-V"));
    panel.setContentView(acting);
    const QPointer<HistoryPopupView> actingView = acting;
    QTest::mouseClick(acting->findChild<QToolButton*>(QStringLiteral("deleteButton")), Qt::LeftButton);
    // The click handler of the old view's own button is still returning when the content is
    // replaced. Deleting the view at that moment would leave the handler running on freed objects,
    // so it must survive the click.
    QVERIFY(actingView);
    QVERIFY(panel.contentView() != acting);
    // The deletion is only put off until control is back in the event loop, so the test has to
    // wait for it.
    QTRY_VERIFY(!actingView);
}

void TestHistoryPopupView::shownPanelTakesTheSizeOfItsNewContent() {
    // The last entry deleted, or the history cleared, while the popup is shown.
    HistoryPanel panel;
    panel.setContentView(makeView({QStringLiteral("one")}).release());
    panel.resize(HistoryPanel::sizeWithEntries);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The new content goes in before the resize, while the panel is on screen. The size is then
    // compared without waiting, so it must hold at once, both when shrinking and when growing
    // again.
    panel.setContentView(makeView({}).release());
    panel.resize(HistoryPanel::sizeWithoutEntries);
    QCOMPARE(panel.size(), HistoryPanel::sizeWithoutEntries);
    panel.setContentView(makeView({QStringLiteral("two")}).release());
    panel.resize(HistoryPanel::sizeWithEntries);
    QCOMPARE(panel.size(), HistoryPanel::sizeWithEntries);
}

// By default Qt shows no tooltips for widgets in an inactive window, and this panel is normally
// inactive, so it has to allow them explicitly.
void TestHistoryPopupView::panelShowsTooltipsWhileAnotherWindowIsActive() {
    HistoryPanel panel;
    panel.setContentView(makeView({QStringLiteral("one")}).release());
    panel.resize(HistoryPanel::sizeWithEntries);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The window the user will paste into stays active while the popup is shown.
    QWidget front;
    front.show();
    front.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&front));
    // Makes sure that the rest of the test really runs against an inactive panel; otherwise the
    // tooltip would prove nothing.
    QVERIFY(!panel.isActiveWindow());
    auto* closeButton = panel.findChild<QToolButton*>(QStringLiteral("closeButton"));
    QTest::mouseMove(closeButton);
    // Tooltips appear after a delay, so the test polls instead of checking once.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Close"));
}

// Keys are written as key sequence strings, and the history has ten entries, "entry 0" to "entry
// 9". The second column is the row highlighted after the last key.
void TestHistoryPopupView::keysActOnTheHighlightedRow_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<QStringList>("calls");
    // Builds the expected call list: row("paste", 1) gives the single string "paste:entry 1".
    const auto row = [](const char* call, int index) {
        return QStringList{QStringLiteral("%1:entry %2").arg(call).arg(index)};
    };
    QTest::newRow("opens on the first row") << QStringList() << 0 << QStringList();
    QTest::newRow("Down, Enter") << QStringList{"Down", "Return"} << 1 << row("paste", 1);
    QTest::newRow("keypad Enter") << QStringList{"Down", "Down", "Enter"} << 2 << row("paste", 2);
    QTest::newRow("Up stops at the first row") << QStringList{"Up", "Up", "Return"} << 0 << row("paste", 0);
    // Twelve presses on ten rows: the highlight stops at row 9 and does not wrap round to the top.
    QTest::newRow("Down stops at the last row") << QStringList(12, "Down") << 9 << QStringList();
    QTest::newRow("End") << QStringList{"End", "Return"} << 9 << row("paste", 9);
    QTest::newRow("Home after End") << QStringList{"End", "Home"} << 0 << QStringList();
    QTest::newRow("Page Down") << QStringList{"PgDown"} << HistoryPopupView::rowsPerPage << QStringList();
    QTest::newRow("Page Down twice stops at the last row")
        << QStringList{"PgDown", "PgDown"} << 9 << QStringList();
    QTest::newRow("Page Up") << QStringList{"End", "PgUp"} << 9 - HistoryPopupView::rowsPerPage
                             << QStringList();
    QTest::newRow("Control+Enter copies") << QStringList{"Ctrl+Return"} << 0 << row("copy", 0);
    QTest::newRow("Control+C copies") << QStringList{"Down", "Ctrl+C"} << 1 << row("copy", 1);
    QTest::newRow("Delete") << QStringList{"Down", "Del"} << 1 << row("delete", 1);
    // The digit counts rows from one, so Alt+3 pastes "entry 2". It acts on that row directly and
    // leaves the highlight where it was, on row 0.
    QTest::newRow("Alt+3 pastes the third row") << QStringList{"Alt+3"} << 0 << row("paste", 2);
    QTest::newRow("Alt+9 pastes the ninth row") << QStringList{"End", "Alt+9"} << 9 << row("paste", 8);
    QTest::newRow("Escape closes") << QStringList{"Esc"} << 0 << QStringList{QStringLiteral("close")};
}

void TestHistoryPopupView::keysActOnTheHighlightedRow() {
    QFETCH(QStringList, keys);
    QFETCH(int, highlighted);
    QFETCH(QStringList, calls);
    QStringList texts;
    for (int index = 0; index < 10; ++index)
        texts << QStringLiteral("entry %1").arg(index);
    const auto view = makeView(texts);
    for (const QString& key : keys) {
        // A key sequence can hold several combinations; each string here has one, and [0] takes
        // it. "Ctrl+C" splits into the key C and the Control modifier.
        const QKeyCombination combination = QKeySequence::fromString(key)[0];
        QTest::keyClick(view.get(), combination.key(), combination.keyboardModifiers());
    }
    QCOMPARE(view->highlightedRow(), highlighted);
    QCOMPARE(m_calls, calls);
    const QList<HistoryRowView*> rows = view->findChildren<HistoryRowView*>();
    // The view's own index is not enough: this also catches a row that kept its highlight when
    // another one received it.
    QCOMPARE(std::count_if(rows.begin(), rows.end(),
                           [](const HistoryRowView* row) { return row->isHighlighted(); }),
             1);
}

void TestHistoryPopupView::highlightScrollsIntoView() {
    QStringList texts;
    for (int index = 0; index < 30; ++index)
        texts << QStringLiteral("entry %1").arg(index);
    const auto view = makeView(texts);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const auto* scrollArea = view->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // The keys go to the last row, one page up from it and back to the first, so scrolling is
    // checked in both directions. Thirty rows are 1020 pixels tall, well beyond the viewport.
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home}) {
        QTest::keyClick(view.get(), key);
        const HistoryRowView* row = view->findChildren<HistoryRowView*>().at(view->highlightedRow());
        // The visible part in the document's own coordinates: the scroll bar's value is its top
        // edge. Rows are positioned in the same coordinates, so the highlighted row must lie
        // wholly inside.
        const QRect shown(QPoint(0, scrollArea->verticalScrollBar()->value()),
                          scrollArea->viewport()->size());
        QVERIFY2(shown.contains(row->geometry()),
                 qPrintable(QStringLiteral("row %1").arg(view->highlightedRow())));
    }
}

// The panel starts with a, b, c, d and the highlight on a. The highlight follows its text to a new
// place; if the text is gone, it keeps its row number, limited to the last row.
void TestHistoryPopupView::aShownPanelKeepsTheHighlightOnItsEntry_data() {
    QTest::addColumn<int>("downPresses");
    QTest::addColumn<QStringList>("rebuilt");
    QTest::addColumn<QString>("highlighted");
    // Two presses reach "c" at row 2. The new entry pushes it down to row 3, and the highlight
    // goes with it.
    QTest::newRow("a copy arrives") << 2 << QStringList{"new", "a", "b", "c", "d"} << "c";
    QTest::newRow("the highlighted text copied again") << 2 << QStringList{"c", "a", "b", "d"} << "c";
    // "b" at row 1 is gone, so row 1 stays highlighted, and it now holds "c".
    QTest::newRow("the highlighted entry deleted") << 1 << QStringList{"a", "c", "d"} << "c";
    // Row 3 no longer exists, so the highlight falls back to the last row, row 2, which holds "c".
    QTest::newRow("the last entry deleted") << 3 << QStringList{"a", "b", "c"} << "c";
    QTest::newRow("the history cleared, then a copy") << 1 << QStringList{"new"} << "new";
}

void TestHistoryPopupView::aShownPanelKeepsTheHighlightOnItsEntry() {
    QFETCH(int, downPresses);
    QFETCH(QStringList, rebuilt);
    QFETCH(QString, highlighted);
    HistoryPanel panel;
    auto first =
        makeView({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // The plain pointer is kept for the key presses, because release() empties the smart pointer.
    HistoryPopupView* view = first.get();
    panel.setContentView(first.release());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (int press = 0; press < downPresses; ++press)
        QTest::keyClick(view, Qt::Key_Down);
    auto next = makeView(rebuilt);
    view = next.get();
    panel.setContentView(next.release());
    // The new view was built with its highlight on the first row; setContentView carries the
    // highlight over from the old view because the panel is shown.
    QCOMPARE(highlightedTexts(*view), QStringList{highlighted});
    // Shown anew, the popup starts on the first row.
    panel.hide();
    // The same rebuild while the panel is hidden: nothing is carried over this time.
    auto reopened = makeView(rebuilt);
    view = reopened.get();
    panel.setContentView(reopened.release());
    QCOMPARE(highlightedTexts(*view), QStringList{rebuilt.first()});
}

void TestHistoryPopupView::thePointerMovesTheHighlightAsInAMenu() {
    const QStringList texts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("d")};
    const auto view = makeView(texts);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Only the pointer's global position is filled in, since that is what tells a real move from
    // rows sliding under a resting pointer. The row is given by sending the event to it directly.
    const auto enter = [&](int row, QPointF pointer) {
        QEnterEvent event(QPointF(), QPointF(), pointer);
        QApplication::sendEvent(view->findChildren<HistoryRowView*>().at(row), &event);
    };
    enter(2, QPointF(5, 80));
    QCOMPARE(highlightedTexts(*view), QStringList{texts.at(2)});
    QTest::keyClick(view.get(), Qt::Key_Down);
    QCOMPARE(highlightedTexts(*view), QStringList{texts.at(3)});
    // Rows shown under a pointer that has not moved since the last key leave the highlight alone.
    enter(1, QPointF(QCursor::pos()));
    QCOMPARE(highlightedTexts(*view), QStringList{texts.at(3)});
    // Three pixels away from the position at the last key counts as a move, so the pointer takes
    // the highlight back from the keyboard.
    enter(1, QPointF(QCursor::pos()) + QPointF(3, 3));
    QCOMPARE(highlightedTexts(*view), QStringList{texts.at(1)});
}

namespace {

// Rows 1 and 4 differ in case but both match "ecole", and the last entry can be dropped with
// first(4) to leave one match.
const QStringList filterHistory = {QStringLiteral("Crème brûlée"), QStringLiteral("ÉCOLE normale"),
                                   QStringLiteral("東京タワー"), QStringLiteral("git commit"),
                                   QStringLiteral("école")};

// Reads the rows from top to bottom by position. The order of the child widgets need not match the
// layout once rows have been hidden or moved.
QStringList shownTexts(const HistoryPopupView& view) {
    QStringList texts;
    QList<const HistoryRowView*> rows;
    for (const HistoryRowView* row : view.findChildren<HistoryRowView*>()) {
        if (!row->isHidden())
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    for (const HistoryRowView* row : rows)
        texts << row->text();
    return texts;
}

// Types the text as a keyboard layout that has each character would.
void type(QWidget* widget, const QString& text) {
    // Going by code points sends a character outside the basic plane as one key press instead of
    // two halves. The key itself is unknown, so the view has to rely on the event's text.
    for (const char32_t codePoint : text.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&codePoint, 1));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

void TestHistoryPopupView::typingFilters_data() {
    // Keys as typed: a text, or a key name in braces.
    QTest::addColumn<QStringList>("keys");
    // The header's title shows the query while there is one and "Tavrel" when there is none.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("calls");
    const QStringList none;
    QTest::newRow("case and accents")
        << QStringList{"CREME"} << "CREME" << QStringList{"Crème brûlée"} << none;
    // Accents are ignored on both sides: the query has an accent on its last letter that neither
    // entry has, and still finds both.
    QTest::newRow("accented query") << QStringList{"écolé"} << "écolé"
                                    << QStringList{"ÉCOLE normale", "école"} << none;
    QTest::newRow("CJK") << QStringList{"タワー"} << "タワー" << QStringList{"東京タワー"} << none;
    // Words are matched separately and in any order, but all must occur: "école" lacks "normale"
    // and drops out.
    QTest::newRow("several words") << QStringList{"normale ecole"} << "normale ecole"
                                   << QStringList{"ÉCOLE normale"} << none;
    QTest::newRow("no match") << QStringList{"zebra"} << "zebra" << QStringList() << none;
    QTest::newRow("Backspace") << QStringList{"gix", "{Backspace}"} << "gi" << QStringList{"git commit"}
                               << none;
    // The second Backspace meets an empty query and changes nothing; in particular it does not
    // close the popup.
    QTest::newRow("Backspace to empty")
        << QStringList{"g", "{Backspace}", "{Backspace}"} << "Tavrel" << filterHistory << none;
    QTest::newRow("a leading space is not a query") << QStringList{" "} << "Tavrel" << filterHistory << none;
    QTest::newRow("first Escape clears")
        << QStringList{"git", "{Escape}"} << "Tavrel" << filterHistory << none;
    QTest::newRow("edited, then cleared")
        << QStringList{"git", "{Backspace}", "{Backspace}", "{Backspace}", "ecole", "{Escape}"} << "Tavrel"
        << filterHistory << none;
    // While there is a query, Escape only clears it. The close call comes from the second press
    // alone.
    QTest::newRow("second Escape closes")
        << QStringList{"git", "{Escape}", "{Escape}"} << "Tavrel" << filterHistory << QStringList{"close"};
    // Two rows match. Down moves from "ÉCOLE normale" to the second match, so Return pastes
    // "école".
    QTest::newRow("Enter pastes the first match")
        << QStringList{"ecole", "{Down}", "{Return}"} << "ecole" << QStringList{"ÉCOLE normale", "école"}
        << QStringList{"paste:école"};
}

void TestHistoryPopupView::typingFilters() {
    QFETCH(QStringList, keys);
    QFETCH(QString, title);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, calls);
    const auto view = makeView(filterHistory);
    for (const QString& key : keys) {
        // A name in braces is sent as that key: "{Down}" has six characters, and the middle four
        // are "Down". Any other string is typed character by character.
        if (key.startsWith(QLatin1Char('{')))
            QTest::keyClick(view.get(), QKeySequence::fromString(key.mid(1, key.size() - 2))[0].key());
        else
            type(view.get(), key);
    }
    QCOMPARE(view->findChild<QLabel*>(QStringLiteral("title"))->text(), title);
    // The title is compared at once, but the rows are polled, because filtering may finish later
    // than the key presses.
    QTRY_COMPARE(shownTexts(*view), shown);
    QCOMPARE(m_calls, calls);
    // One row is drawn highlighted, however often the rows changed.
    QCOMPARE(highlightedTexts(*view).size(), std::min<qsizetype>(shown.size(), 1));
    // This label exists whether or not anything matches; only its visibility changes, so the test
    // checks isHidden() and not its presence.
    const auto* noMatches = view->findChild<QLabel*>(QStringLiteral("noMatchesText"));
    QCOMPARE(!noMatches->isHidden(), shown.isEmpty());
    QCOMPARE(noMatches->text(), QStringLiteral("No matches"));
    // Where the query's words are, the rows mark them.
    const bool filtered = title != QStringLiteral("Tavrel");
    for (const HistoryRowView* row : view->findChildren<HistoryRowView*>()) {
        // Only rows expected to be shown are checked, so marks on hidden rows do not matter.
        // Without a query no shown row may keep marks from an earlier one.
        if (shown.contains(row->text()))
            QCOMPARE(!row->findChild<ElidedLabel*>()->marks().isEmpty(), filtered);
    }
}

void TestHistoryPopupView::aLongQueryShowsItsEndWithinTheHeader() {
    const auto view = makeView(filterHistory);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const QString query = QStringLiteral("zebra ") + QString(100, QLatin1Char('w')) + QStringLiteral("end");
    type(view.get(), query);
    const auto* title = view->findChild<QLabel*>(QStringLiteral("title"));
    // The title is shortened from the left, so the characters typed last stay readable: an
    // ellipsis first, and at the end the last "w" followed by "end".
    QVERIFY(title->text().startsWith(QChar(0x2026)));
    QVERIFY(title->text().endsWith(QStringLiteral("wend")));
    // The title and the shortcut beside it fit whole between the header's edge and the close button.
    const QWidget* titles = title->parentWidget();
    const QRect closeButton = view->findChild<QWidget*>(QStringLiteral("closeButton"))->geometry();
    // A size equal to the size hint means that the layout did not squeeze the labels. The layout
    // settles in the event loop, hence the polling.
    QTRY_COMPARE(titles->size(), titles->sizeHint());
    QVERIFY(titles->geometry().left() >= 0);
    QVERIFY(titles->geometry().right() < closeButton.left());
}

void TestHistoryPopupView::aShownPanelKeepsTheQueryAcrossRebuilds() {
    HistoryPanel panel;
    auto first = makeView(filterHistory);
    HistoryPopupView* view = first.get();
    panel.setContentView(first.release());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    type(view, QStringLiteral("ecole"));
    // "école" deleted: the filter stays, with one match left.
    auto rebuilt = makeView(filterHistory.first(4));
    view = rebuilt.get();
    panel.setContentView(rebuilt.release());
    QCOMPARE(view->query(), QStringLiteral("ecole"));
    // Compared without polling: the rebuilt view must already be filtered when setContentView
    // returns, so hidden rows do not flash up.
    QCOMPARE(shownTexts(*view), QStringList{QStringLiteral("ÉCOLE normale")});
}

void TestHistoryPopupView::theGlobalShortcutActsWhileThePopupHoldsTheKeyboard() {
    const auto view = makeView(filterHistory);
    // The action goes to the view itself, because a key event that arrives at the focused popup
    // has to be recognised there.
    view->setShortcutAction(KeyboardShortcut::defaultShortcut(),
                            [this] { m_calls << QStringLiteral("shortcut"); });
    // The key V is evdev 47, X key code 55.
    const auto press = [&](Qt::KeyboardModifiers modifiers, const QString& text) {
        // 55 is the native scan code; native key and modifiers are left at zero. X key codes are
        // the evdev codes plus 8, so 47 becomes 55.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_V, modifiers, 55, 0, 0, text);
        QApplication::sendEvent(view.get(), &event);
    };
    press(Qt::ShiftModifier | Qt::MetaModifier, QStringLiteral("V"));
    QCOMPARE(m_calls, QStringList{QStringLiteral("shortcut")});
    // V with Shift alone is typed into the query.
    press(Qt::ShiftModifier, QStringLiteral("V"));
    QCOMPARE(m_calls, QStringList{QStringLiteral("shortcut")});
    QCOMPARE(view->query(), QStringLiteral("V"));
}

// The row is found from the physical key: X key code 12 is the third digit key and pastes the
// third entry, whatever character the layout puts on it.
void TestHistoryPopupView::altWithADigitRowKeyPastesOnAnyLayout_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pasted");
    // X key codes 10 to 18 are the digit row's keys 1 to 9.
    QTest::newRow("US layout, 2") << int(Qt::Key_2) << 11u << QStringLiteral("2")
                                  << QStringLiteral("paste:ÉCOLE normale");
    QTest::newRow("French layout, the key of 1 types &")
        << int(Qt::Key_Ampersand) << 10u << QStringLiteral("&") << QStringLiteral("paste:Crème brûlée");
    QTest::newRow("French layout, the key of 3 types \"")
        << int(Qt::Key_QuoteDbl) << 12u << QStringLiteral("\"") << QStringLiteral("paste:東京タワー");
    // With scan code 0 there is no physical key to go by, so the digit in the Qt key decides, and
    // 5 pastes the fifth entry.
    QTest::newRow("no key code known, 5")
        << int(Qt::Key_5) << 0u << QStringLiteral("5") << QStringLiteral("paste:école");
}

void TestHistoryPopupView::altWithADigitRowKeyPastesOnAnyLayout() {
    QFETCH(int, key);
    QFETCH(quint32, scanCode);
    QFETCH(QString, text);
    QFETCH(QString, pasted);
    const auto view = makeView(filterHistory);
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier, scanCode, 0, 0, text);
    QApplication::sendEvent(view.get(), &press);
    QCOMPARE(m_calls, QStringList{pasted});
}

namespace {

// One plain text, one whose spaces and line break are tidied for display, and one with markup that
// must be read out literally.
const QStringList readHistory = {QStringLiteral("first"), QStringLiteral("  two\nlines  "),
                                 QStringLiteral("<b>bold</b> & more")};

// The list is the widget inside the scroll area, so the view needs at least one entry. Qt keeps
// and frees the interface; callers must not delete it.
QAccessibleInterface* accessibleList(const HistoryPopupView& view) {
    return QAccessible::queryAccessibleInterface(view.findChild<QScrollArea*>()->widget());
}

// Looks for a focus event on any row, so a test can show that nothing was read out whichever row
// holds the highlight.
bool tellsARow(const AccessibleEventLog& log, const HistoryPopupView& view) {
    const QList<HistoryRowView*> rows = view.findChildren<HistoryRowView*>();
    return std::any_of(rows.begin(), rows.end(),
                       [&log](const HistoryRowView* row) { return log.contains(row, QAccessible::Focus); });
}

// Gives the names in the order in which a screen reader steps through the children.
QStringList childNames(const QAccessibleInterface& parent) {
    QStringList names;
    for (int index = 0; index < parent.childCount(); ++index)
        names << parent.child(index)->text(QAccessible::Name);
    return names;
}

} // namespace

void TestHistoryPopupView::screenReadersReadTheShownRowsAsAList_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QAccessible::Role>("itemRole");
    QTest::newRow("the whole history")
        << QString() << QStringList{"first", "two lines", "<b>bold</b> & more"} << QAccessible::ListItem;
    QTest::newRow("a search leaves out the rows it hides")
        << QStringLiteral("more") << QStringList{"<b>bold</b> & more"} << QAccessible::ListItem;
    // When nothing matches, the list has the message as its one child, so a screen reader finds
    // "No matches" instead of an empty list.
    QTest::newRow("nothing found") << QStringLiteral("zebra") << QStringList{"No matches"}
                                   << QAccessible::StaticText;
}

void TestHistoryPopupView::screenReadersReadTheShownRowsAsAList() {
    QFETCH(QString, query);
    QFETCH(QStringList, names);
    QFETCH(QAccessible::Role, itemRole);
    // The log has to exist before the view is built, or events raised during the building would be
    // missed.
    const AccessibleEventLog log;
    const auto view = makeView(readHistory);
    type(view.get(), query);
    // Filtering may still be running after the last key, and until it ends the list's children are
    // not the final ones. An empty query types nothing.
    QTRY_VERIFY(!view->isBusy());
    QAccessibleInterface* list = accessibleList(*view);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(childNames(*list), names);
    QVERIFY(log.contains(list->object(), QAccessible::ObjectReorder));
    for (int index = 0; index < list->childCount(); ++index) {
        QCOMPARE(list->child(index)->role(), itemRole);
        // Child, index and parent must agree with each other while rows are filtered out, since
        // screen readers walk the tree in all three ways.
        QCOMPARE(list->indexOfChild(list->child(index)), index);
        QCOMPARE(list->child(index)->parent()->object(), list->object());
    }
}

void TestHistoryPopupView::rowsTellTheirTextInPlainWordsAndTheKeysOnce() {
    m_defaults->setString(QStringLiteral("german"), Preferences::appLanguage.key);
    m_localizer->reload();
    // 5 * 300 = 1500 characters, more than the 1000 that a description holds before it is cut off
    // with an ellipsis.
    const QString longText = QStringLiteral("long ").repeated(300);
    const AccessibleEventLog log;
    const auto view = makeView(readHistory + QStringList{longText});
    QAccessibleInterface* list = accessibleList(*view);
    const QString keysHint = m_localizer->localized(LocalizedTextKey::popupKeysHint);
    // The key hint belongs to the list, so it is not repeated for every row.
    QCOMPARE(list->text(QAccessible::Description), keysHint);
    // What the row shows is its name; what it cuts off, or writes another way, its description.
    const QStringList descriptions{QString(), readHistory[1], QString(),
                                   longText.first(1000) + QChar(0x2026)};
    for (int index = 0; index < list->childCount(); ++index) {
        QAccessibleInterface* item = list->child(index);
        QCOMPARE(item->text(QAccessible::Description), descriptions[index]);
        // A row's children are its three buttons, named in the chosen language and in the order
        // copy, paste, delete.
        QCOMPARE(childNames(*item), QStringList({QStringLiteral("Kopieren"), QStringLiteral("Einfügen"),
                                                 QStringLiteral("Löschen")}));
        QCOMPARE(item->child(0)->role(), QAccessible::Button);
    }
    // Index 3 is the long text, added after the three entries of readHistory. Its name is the
    // shortened text: without the ellipsis, what remains must be the beginning of the stored text.
    const QString longName = list->child(3)->text(QAccessible::Name);
    QVERIFY(longName.endsWith(QChar(0x2026)));
    QVERIFY(longText.startsWith(longName.chopped(1)));
}

void TestHistoryPopupView::theHighlightedRowIsTheFocusedItem_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("highlighted");
    QTest::newRow("Down") << QStringLiteral("{Down}") << 1;
    QTest::newRow("End") << QStringLiteral("{End}") << 2;
    // The index counts shown rows. "lines" leaves only the second entry, which then is item 0 of
    // the list.
    QTest::newRow("a search moves to its first match") << QStringLiteral("lines") << 0;
}

void TestHistoryPopupView::theHighlightedRowIsTheFocusedItem() {
    QFETCH(QString, keys);
    QFETCH(int, highlighted);
    const AccessibleEventLog log;
    const auto view = makeView(readHistory);
    if (keys.startsWith(QLatin1Char('{')))
        QTest::keyClick(view.get(), QKeySequence::fromString(keys.mid(1, keys.size() - 2))[0].key());
    else
        type(view.get(), keys);
    QTRY_VERIFY(!view->isBusy());
    QAccessibleInterface* list = accessibleList(*view);
    for (int index = 0; index < list->childCount(); ++index) {
        const QAccessible::State state = list->child(index)->state();
        // The state's flags are bit fields, so they are converted to bool for the comparison.
        // Focus and selection must be on the highlighted row and on no other.
        QCOMPARE(bool(state.focused), index == highlighted);
        QCOMPARE(bool(state.selected), index == highlighted);
        QVERIFY(state.focusable && state.selectable);
    }
    // The log is searched by the widget behind the interface, so the events are matched with the
    // row object itself.
    QObject* row = list->child(highlighted)->object();
    QVERIFY(log.contains(row, QAccessible::Focus));
    QVERIFY(log.contains(row, QAccessible::Selection));
}

void TestHistoryPopupView::openingTellsTheFirstRowButARebuildKeepsQuiet() {
    const AccessibleEventLog log;
    HistoryPanel panel;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tavrel"));
    auto first = makeView(readHistory);
    const HistoryPopupView* view = first.get();
    panel.setContentView(first.release());
    // Putting content into a hidden panel must not announce anything; the first row is told only
    // once the panel is shown and has the keyboard.
    QVERIFY(!tellsARow(log, *view));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The window's own focus comes too, when it gets the keyboard: the row is told after it.
    panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    // Polls for the last focus event rather than any, because the window's own focus event would
    // otherwise leave the reader on the window.
    QTRY_COMPARE(log.lastFocus(), accessibleList(*view)->child(0)->object());
    // A copy elsewhere rebuilds the shown popup: no clipboard text is read out unasked.
    auto rebuilt = makeView(QStringList{QStringLiteral("copied elsewhere")} + readHistory);
    HistoryPopupView* next = rebuilt.get();
    panel.setContentView(rebuilt.release());
    // Waits until the new view is on screen before checking for silence, so an announcement made
    // on showing it would be caught.
    QTRY_VERIFY(next->isVisible());
    QVERIFY(!tellsARow(log, *next));
    // The highlight stayed on its entry, now the second row.
    QTest::keyClick(next, Qt::Key_Down);
    // The highlight was on "first", which moved from row 0 to row 1, so Down lands on row 2. A key
    // pressed by the user is announced again after the silent rebuild.
    QVERIFY(log.contains(accessibleList(*next)->child(2)->object(), QAccessible::Focus));
}

// Supplies main() with a QApplication, which widgets need. The .moc file has to be included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestHistoryPopupView)
#include "TestHistoryPopupView.moc"
