/*
 * Builds the popup's content and turns keys and pointer moves into a query, a highlighted row and
 * row actions. build() makes one row view per entry; later queries only choose which of them show.
 * A query passes through setQuery() to the search, which workOn() advances in slices until
 * showRows() lists the result and picks the highlight. Key, pointer and accessibility code share
 * m_rows, the rows shown, and m_highlighted, an index into them. build() has to run before keys
 * are handled or the query is read, since it creates the search.
 */
#include "ui/HistoryPopupView.h"

#include "i18n/Localizer.h"
#include "model/AppName.h"
#include "model/HistorySearch.h"
#include "platform/HotKeyService.h"
#include "ui/HistoryListView.h"
#include "ui/HistoryPanel.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/SymbolIcon.h"

#include <QAccessible>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr int contentInset = 10;
constexpr int titleSpacing = 12;
constexpr int closeButtonInset = 2;
constexpr int closeIconSide = 16;
constexpr qreal backdropAlpha = 0.995;
constexpr qreal scrollHandleInset = 2.5;
// Characters folded or searched in one turn of the event loop: a few milliseconds of work.
constexpr qsizetype searchSlice = 2'000'000;
// The characters of a query the header shows, at most.
constexpr qsizetype titleLength = 64;

QFont pixelFont(QFont font, int pixelSize, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* secondaryLabel(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so that a "<" in the text is shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(label->font(), pixelSize));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// As slim as the room the popup leaves right of its rows, so that a scroll bar covers no part of
// them, as an overlay scroller would not. Drawn as one: a grey handle on no groove, which stands
// out on light and dark backdrops alike.
class SlimScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    // The width is what the rows leave free: 430 less two insets of 10 is 410, less the row width.
    // A wider row therefore narrows the bar.
    QSize sizeHint() const override {
        return {HistoryPanel::sizeWithEntries.width() - 2 * contentInset - HistoryRowView::popupRowWidth,
                QScrollBar::sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // An empty range means everything fits, so there is no handle to draw.
        if (minimum() == maximum())
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::PlaceholderText));
        // Trimming 2.5 pixels from each side slims only what is painted; the area that takes the
        // mouse stays as wide as the bar. Half the width as radius rounds the ends fully.
        const QRectF bar = QRectF(handle).adjusted(scrollHandleInset, 1, -scrollHandleInset, -1);
        painter.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    }
};

// Centres the title and shortcut, with the search glyph at the left end and the close button at the
// right end.
class HeaderView : public QWidget {
public:
    // The widgets are only placed here, not adopted: header() makes them children once this object
    // exists.
    HeaderView(QWidget* titles, QWidget* searchGlyph, QWidget* closeButton, QWidget* parent)
        : QWidget(parent)
        , m_titles(titles)
        , m_searchGlyph(searchGlyph)
        , m_closeButton(closeButton) {
        setFixedHeight(HistoryPopupView::headerHeight);
        // A new title, such as a typed query, asks for a new layout.
        m_titles->installEventFilter(this);
    }

protected:
    // No outer layout manages the titles widget, so its own layout request is the sign that its
    // wanted size changed. Returning false lets the event go on to the widget itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_titles && event->type() == QEvent::LayoutRequest)
            layOut();
        return false;
    }

    void resizeEvent(QResizeEvent*) override { layOut(); }

private:
    // The titles are centred on the whole header, which works because the glyph and the close
    // button take equal room at both ends.
    void layOut() {
        QRect titles(QPoint(), m_titles->sizeHint());
        titles.moveCenter(rect().center());
        m_titles->setGeometry(titles);
        const int side = HistoryRowView::buttonSide;
        m_searchGlyph->setGeometry(closeButtonInset, (height() - side) / 2, side, side);
        m_closeButton->setGeometry(width() - closeButtonInset - side, (height() - side) / 2, side, side);
    }

    QWidget* m_titles;
    QWidget* m_searchGlyph;
    QWidget* m_closeButton;
};

} // namespace

// Every callback is wrapped so that it runs through deliver(), which lets the panel learn that one
// of this view's actions is still running when it replaces the view.
HistoryPopupView::HistoryPopupView(const HotKeyService& hotKeys, const Localizer& localizer,
                                   HistoryRowView::Callbacks rowCallbacks, std::function<void()> onClose,
                                   QWidget* parent)
    : QWidget(parent)
    , m_hotKeys(hotKeys)
    , m_localizer(localizer)
    , m_rowCallbacks{delivered(std::move(rowCallbacks.onCopy)), delivered(std::move(rowCallbacks.onPaste)),
                     delivered(std::move(rowCallbacks.onDelete))}
    , m_onClose([this, onClose = std::move(onClose)] { deliver(onClose); }) {
    setFocusPolicy(Qt::StrongFocus);
    // Single shot, since workOn() arms it again only while the search has work left.
    m_workTimer.setSingleShot(true);
    connect(&m_workTimer, &QTimer::timeout, this, &HistoryPopupView::workOn);
}

// Defined here, where HistorySearch is a complete type, as destroying the pointer to it requires.
HistoryPopupView::~HistoryPopupView() = default;

// Meant to run once per view: a second call would append a second set of rows to m_allRows, whose
// positions must match those of m_entries and of the texts given to the search.
void HistoryPopupView::build(const QList<ClipboardEntry>& entries, const QString& shortcutTitle) {
    m_entries = entries;
    QStringList texts;
    for (const ClipboardEntry& entry : entries)
        texts.append(entry.text);
    m_search = std::make_unique<HistorySearch>(texts);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(0);
    stack->setContentsMargins(contentInset, contentInset, contentInset, contentInset);
    stack->addWidget(header(shortcutTitle));
    stack->addWidget(separator());
    stack->addWidget(entries.isEmpty() ? emptyText() : list());
    stack->addStretch();
    // Noted before any row shows, so that a row appearing under a pointer at rest does not count
    // as a move.
    m_restingPointer = QCursor::pos();
    showRows(m_search->result());
}

// Has to come before the view is shown, because showEvent() reads the flag set here. An empty
// history has nothing to filter, so the old query is dropped.
void HistoryPopupView::continueFrom(const HistoryPopupView& previous) {
    m_isContinued = true;
    if (!m_entries.isEmpty())
        setQuery(previous.query(), previous.highlightedAndNeighbours());
}

// Lists the highlighted text first, then those below it, then those above from the nearest up.
// With five rows and row 2 highlighted the order is 2, 3, 4, 1, 0, so a deleted row hands the
// highlight to the one after it. Without a highlight the list is empty.
QStringList HistoryPopupView::highlightedAndNeighbours() const {
    QStringList texts;
    for (qsizetype row = m_highlighted; row >= 0 && row < m_rows.size(); ++row)
        texts.append(m_rows[row]->text());
    for (qsizetype row = m_highlighted - 1; row >= 0; --row)
        texts.append(m_rows[row]->text());
    return texts;
}

void HistoryPopupView::setShortcutAction(const KeyboardShortcut& shortcut, std::function<void()> action) {
    m_shortcut = shortcut;
    m_shortcutAction = std::move(action);
}

const QString& HistoryPopupView::query() const {
    return m_search->query();
}

void HistoryPopupView::close() {
    m_onClose();
}

void HistoryPopupView::keyPressEvent(QKeyEvent* event) {
    // From the first key on, highlight changes are told to screen readers, also in a view that
    // replaced another.
    m_tellsHighlight = true;
    // The rows may move under the pointer because of this key, and that must not pull the
    // highlight along.
    m_restingPointer = QCursor::pos();
    if (actOnKey(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// The order of the checks matters. The shortcut comes first, as it might otherwise be typed into
// the query. Query editing comes next and takes plain and shifted characters, so a digit needs Alt
// to paste a row. The return value says whether the key was used up.
bool HistoryPopupView::actOnKey(const QKeyEvent& event) {
    // Keypad keys carry a modifier of their own, which would otherwise make them fail the
    // comparisons below.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (isShortcut(event)) {
        deliver(m_shortcutAction);
        return true;
    }
    if (editQuery(event, modifiers))
        return true;
    if (const std::optional<int> digit = digitKey(event); digit && modifiers == Qt::AltModifier) {
        // Digit 1 means row 0. With fewer rows than the digit asks for, value() gives null and the
        // key is used up without effect.
        if (HistoryRowView* row = m_rows.value(*digit - 1))
            row->paste();
        return true;
    }
    const bool control = modifiers == Qt::ControlModifier;
    HistoryRowView* row = highlightedRowView();
    switch (key) {
    case Qt::Key_Escape:
        // A typed query goes first, then the popup.
        if (query().isEmpty())
            m_onClose();
        else
            setQuery(QString());
        return true;
    case Qt::Key_Up:
        // The index may leave the range here and below: highlight() clamps it, so moving stops at
        // the ends and does not wrap around.
        highlight(m_highlighted - 1);
        return true;
    case Qt::Key_Down:
        highlight(m_highlighted + 1);
        return true;
    case Qt::Key_PageUp:
        highlight(m_highlighted - rowsPerPage);
        return true;
    case Qt::Key_PageDown:
        highlight(m_highlighted + rowsPerPage);
        return true;
    case Qt::Key_Home:
        highlight(0);
        return true;
    case Qt::Key_End:
        // With no rows this is -1, which does no harm because highlight() returns at once.
        highlight(static_cast<int>(m_rows.size()) - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row)
            control ? row->copyItem() : row->paste();
        return true;
    case Qt::Key_C:
        // A plain "c" is normally taken by editQuery() before it gets here. With Control the key
        // counts as used even when no row is highlighted.
        if (control && row)
            row->copyItem();
        return control;
    case Qt::Key_Delete:
        if (row)
            row->deleteItem();
        return true;
    default:
        return false;
    }
}

// The physical key is tried first, then the key's meaning to Qt, which also catches digits from
// the keypad.
std::optional<int> HistoryPopupView::digitKey(const QKeyEvent& event) const {
    // The keys of the digit row by position: on a French layout they type "&", "é" and so on.
    constexpr std::array<quint32, 9> digitRow{18, 19, 20, 21, 23, 22, 26, 28, 25};
    if (const std::optional<quint32> keyCode = m_hotKeys.keyCodeForScanCode(event.nativeScanCode())) {
        // The place in the array gives the digit: code 23 is at index 4 and yields 5, although the
        // codes themselves are not in rising order.
        if (const auto found = std::find(digitRow.begin(), digitRow.end(), *keyCode); found != digitRow.end())
            return static_cast<int>(found - digitRow.begin()) + 1;
    }
    if (event.key() >= Qt::Key_1 && event.key() <= Qt::Key_9)
        return event.key() - Qt::Key_0;
    return std::nullopt;
}

// The modifiers must match exactly, so the shortcut's key with one more of these modifiers held is
// not the shortcut. Bits of the stored shortcut outside these four are ignored. An empty action is
// ruled out first, since calling it would throw.
bool HistoryPopupView::isShortcut(const QKeyEvent& event) const {
    constexpr quint32 modifierBits = CarbonModifier::cmdKey | CarbonModifier::shiftKey |
                                     CarbonModifier::optionKey | CarbonModifier::controlKey;
    return m_shortcutAction && m_hotKeys.keyCodeForScanCode(event.nativeScanCode()) == m_shortcut.keyCode &&
           ShortcutRecorderButton::carbonModifiers(event.modifiers()) ==
               (m_shortcut.carbonModifiers & modifierBits);
}

bool HistoryPopupView::editQuery(const QKeyEvent& event, Qt::KeyboardModifiers modifiers) {
    // Shift is the one modifier that belongs to typing; combinations with Control or Alt are left
    // to actOnKey(). An empty history has no rows to filter.
    if (m_entries.isEmpty() || (modifiers & ~Qt::ShiftModifier))
        return false;
    if (event.key() == Qt::Key_Backspace) {
        if (QString shorter = query(); !shorter.isEmpty()) {
            // A character beyond the basic plane takes two units. For "a" followed by an emoji the
            // size is 3 and two units go, leaving "a"; removing one would leave half a character.
            const bool endsInPair = shorter.size() >= 2 && shorter.back().isLowSurrogate() &&
                                    shorter[shorter.size() - 2].isHighSurrogate();
            shorter.chop(endsInPair ? 2 : 1);
            setQuery(shorter);
        }
        // Backspace counts as used even when the query is already empty.
        return true;
    }
    const QString typed = event.text();
    // Surrogate halves are not printable one by one, so they are let through by name. Keys such as
    // Escape and Enter carry control characters or no text, fail the test and go on to the
    // commands in actOnKey().
    const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar character) {
        return character.isPrint() || character.isSurrogate();
    });
    // A query does not begin with white space: it would show nothing and find everything.
    if (!printable || (query().isEmpty() && typed.trimmed().isEmpty()))
        return false;
    setQuery(query() + typed);
    return true;
}

void HistoryPopupView::setQuery(const QString& query, const QStringList& keptTexts) {
    m_title->setText(title(query));
    // Stored before the search starts, since workOn() may finish at once and showRows() reads
    // them. A list without texts sends the highlight to the first row.
    m_keptTexts = keptTexts;
    m_search->setQuery(query);
    workOn();
}

QString HistoryPopupView::title(const QString& query) const {
    if (query.isEmpty())
        return appName;
    QString shown = query;
    // The end of a long query, where the typing goes on; laid out whole it would cost a pass
    // over every character on each key.
    if (query.size() > titleLength) {
        // The cut may fall inside a surrogate pair. Its orphaned second half is then dropped,
        // leaving 63 units after the ellipsis.
        QStringView end = QStringView(query).last(titleLength);
        if (end.front().isLowSurrogate())
            end = end.sliced(1);
        shown = QChar(0x2026) + end.toString();
    }
    // Centred between the close button and its mirror, beside the shortcut.
    const int headerWidth = HistoryPanel::sizeWithEntries.width() - 2 * contentInset;
    // The room starts from 410, the popup's 430 less both insets, and loses the button's space
    // twice because the titles are centred.
    const int room = headerWidth - 2 * (closeButtonInset + HistoryRowView::buttonSide) - titleSpacing -
                     m_shortcutLabel->sizeHint().width();
    return m_title->fontMetrics().elidedText(shown, Qt::ElideLeft, room);
}

// The zero timer returns to the event loop between slices, so keys are still handled during a long
// search. Until the search is done the former rows stay in place.
void HistoryPopupView::workOn() {
    if (m_search->advance(searchSlice))
        showRows(m_search->result());
    else
        m_workTimer.start(0);
}

void HistoryPopupView::showRows(const QList<qsizetype>& indices) {
    // An empty history has no list, only a text.
    if (!m_list)
        return;
    // Done while m_rows still holds the old rows, because m_highlighted is an index into those.
    if (HistoryRowView* previous = highlightedRowView())
        previous->setHighlighted(false);
    m_rows.clear();
    for (const qsizetype index : indices) {
        HistoryRowView* row = m_allRows[index];
        row->markWords(m_search->words());
        m_rows.append(row);
    }
    m_list->showRows(m_rows);
    // The old index means nothing in the new rows; left in place, it would make highlight() treat
    // an unrelated row as the previous one.
    m_highlighted = -1;
    highlight(keptRow());
    // The kept texts serve one result only, so the next query starts at its first row.
    m_keptTexts.clear();
}

// The order of the kept texts decides, not that of the rows. If B was highlighted among A, B, C, D
// and is now gone, the texts are B, C, D, A and C gets the highlight. Row 0 is the fallback.
int HistoryPopupView::keptRow() const {
    for (const QString& text : m_keptTexts) {
        for (qsizetype row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row]->text() == text)
                return static_cast<int>(row);
        }
    }
    return 0;
}

void HistoryPopupView::followPointer(HistoryRowView* row, QPointF pointer) {
    // Rows that typing or a rebuild shows under a resting pointer leave the highlight where it is.
    if (pointer == m_restingPointer)
        return;
    m_restingPointer = pointer;
    // No scrolling here: it would move another row under the pointer.
    highlight(static_cast<int>(m_rows.indexOf(row)), false);
}

void HistoryPopupView::highlight(int row, bool reveal) {
    if (m_rows.isEmpty())
        return;
    // With ten rows, a request for row 14 ends on row 9 and one for -3 on row 0.
    row = std::clamp(row, 0, static_cast<int>(m_rows.size()) - 1);
    if (HistoryRowView* previous = highlightedRowView())
        previous->setHighlighted(false);
    m_highlighted = row;
    m_rows[row]->setHighlighted(true);
    if (reveal)
        m_scrollArea->ensureWidgetVisible(m_rows[row], 0, 0);
    if (m_tellsHighlight)
        tellHighlight();
}

void HistoryPopupView::tellHighlight() {
    // Screen readers follow the focus: it tells them which row Enter pastes.
    HistoryRowView* row = highlightedRowView();
    if (!row)
        return;
    // The keyboard focus itself stays with this view; the row is only announced as having it.
    QAccessibleEvent focus(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    QAccessibleEvent selection(row, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
}

void HistoryPopupView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Qt tells of the view's own focus after this: the row is told after it, so that screen
    // readers end on the row.
    if (m_tellsHighlight)
        QTimer::singleShot(0, this, &HistoryPopupView::tellHighlight);
}

void HistoryPopupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view that replaces a shown one keeps quiet until the user moves: the history changed,
    // not the user's place in it.
    if (m_isContinued)
        return;
    m_tellsHighlight = true;
    tellHighlight();
}

// value() gives null for -1 and for an index past the end, so callers test the result and not the
// index.
HistoryRowView* HistoryPopupView::highlightedRowView() const {
    return m_rows.value(m_highlighted);
}

// A count and not a flag, so that an action started within another does not end the outer one's
// mark. It is lowered after the action returns, so the view must outlive the action even when the
// action replaces it.
void HistoryPopupView::deliver(const std::function<void()>& action) {
    ++m_delivering;
    action();
    --m_delivering;
}

HistoryRowView::TextCallback HistoryPopupView::delivered(HistoryRowView::TextCallback callback) {
    // The callback is moved into the wrapper, which may outlive the call that made it. The inner
    // function can refer to the text because deliver() runs it before returning.
    return [this, callback = std::move(callback)](const QString& text) { deliver([&] { callback(text); }); };
}

void HistoryPopupView::paintEvent(QPaintEvent*) {
    // Drawn without antialiasing, like the panel's mask: where no compositing manager blends the
    // edge, a half-transparent pixel would show black.
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    // The whole shape is first filled in the border colour; the smaller shape drawn over it leaves
    // one pixel of that colour as the outline.
    painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(backdropAlpha);
    painter.setBrush(background);
    // Source mode replaces the pixels, alpha included. Blending would let the border colour below
    // tint the background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
}

QWidget* HistoryPopupView::header(const QString& shortcutTitle) {
    // Made without a parent, because the header that will own it needs it in its constructor.
    auto* titles = new QWidget;
    auto* titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(titleSpacing);
    auto* title = new QLabel(appName, titles);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(pixelFont(title->font(), 14, QFont::DemiBold));
    // Kept for setQuery(), which puts the typed query in place of the name.
    m_title = title;
    auto* shortcut = secondaryLabel(shortcutTitle, 12, titles);
    m_shortcutLabel = shortcut;
    shortcut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addWidget(shortcut, 0, Qt::AlignVCenter);

    const QString closeText = QStringLiteral("Close");
    auto* closeButton = new QToolButton;
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoRaise(true);
    closeButton->setIcon(
        SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
    closeButton->setIconSize({closeIconSide, closeIconSide});
    closeButton->setToolTip(closeText);
    closeButton->setAccessibleName(closeText);
    connect(closeButton, &QToolButton::clicked, this, &HistoryPopupView::close);

    QWidget* glyph = searchGlyph();
    auto* headerView = new HeaderView(titles, glyph, closeButton, this);
    headerView->setObjectName(QStringLiteral("header"));
    headerView->setToolTip(m_localizer.localized(LocalizedTextKey::popupKeysHint));
    // From here the header owns and deletes the three widgets. This happens before it is first
    // shown, so they appear together with it.
    titles->setParent(headerView);
    glyph->setParent(headerView);
    closeButton->setParent(headerView);
    return headerView;
}

// Says that typing filters, since no field shows it.
QWidget* HistoryPopupView::searchGlyph() {
    auto* glyph = new QLabel(this);
    glyph->setObjectName(QStringLiteral("searchGlyph"));
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setPixmap(
        SymbolIcon::icon(QStringLiteral("magnifyingglass"), palette().color(QPalette::PlaceholderText))
            .pixmap(closeIconSide, closeIconSide));
    const QString hint = m_localizer.localized(LocalizedTextKey::typeToFilter);
    glyph->setToolTip(hint);
    glyph->setAccessibleName(hint);
    return glyph;
}

QWidget* HistoryPopupView::separator() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    // A plain child widget does not fill its background by itself, and this fill is the whole
    // line.
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    return line;
}

QWidget* HistoryPopupView::list() {
    // Has no parent yet: the list view adopts it in its constructor.
    auto* noMatches = secondaryLabel(m_localizer.localized(LocalizedTextKey::noMatches), 13, nullptr);
    noMatches->setObjectName(QStringLiteral("noMatchesText"));
    noMatches->setAlignment(Qt::AlignCenter);
    // Placed by hand, since the list view has no layout. The list is listHeight tall while this
    // text shows.
    noMatches->setGeometry(0, 0, HistoryRowView::popupRowWidth, emptyTextHeight);
    const QString keysHint = m_localizer.localized(LocalizedTextKey::popupKeysHint);
    m_list = new HistoryListView(noMatches, listHeight, keysHint);
    m_list->setObjectName(QStringLiteral("document"));
    m_list->setAutoFillBackground(false);
    for (const ClipboardEntry& entry : std::as_const(m_entries)) {
        auto* row = new HistoryRowView(m_localizer, entry.text, HistoryRowView::popupRowWidth, m_rowCallbacks,
                                       m_list);
        row->addToolTipLine(keysHint);
        // Hidden until showRows() picks it, so that a row outside the result never shows.
        row->hide();
        connect(row, &HistoryRowView::pointerEntered, this,
                [this, row](QPointF pointer) { followPointer(row, pointer); });
        // Appended in the order of the entries, which lets showRows() use the search's indices
        // directly.
        m_allRows.append(row);
    }

    auto* scrollArea = new QScrollArea(this);
    m_scrollArea = scrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBar(new SlimScrollBar(Qt::Vertical, scrollArea));
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list sets its own fixed size in showRows(), and the scroll range follows from that.
    scrollArea->setWidgetResizable(false);
    scrollArea->viewport()->setAutoFillBackground(false);
    // Hands the list, created without a parent, to the scroll area, which deletes it along with
    // the rows.
    scrollArea->setWidget(m_list);
    scrollArea->setFixedHeight(listHeight);
    return scrollArea;
}

// Takes the place of the list when there are no entries, so no rows or scroll area are made.
QWidget* HistoryPopupView::emptyText() {
    auto* label = secondaryLabel(m_localizer.localized(LocalizedTextKey::emptyHistory), 13, this);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(emptyTextHeight);
    return label;
}
