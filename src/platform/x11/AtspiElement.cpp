/*
 * Reads and edits the text of one accessible object in another application through libatspi calls.
 * Callers speak in UTF-16 offsets of a QString, the application in the unit given to the
 * constructor, and the offset helpers at the end translate between the two. nativeSelection finds
 * the place for both reporting a selection and replacing one. The deadline is looked at between
 * calls, not during them, so a call already under way still runs to its own timeout. Failures come
 * back as false or as no value.
 */
#include "platform/x11/AtspiElement.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long an application may take to show an edit it has answered, and how often to look.
constexpr std::chrono::milliseconds settleWait{300};
constexpr std::chrono::milliseconds settlePoll{20};

// Each call reports failure through a GError of its own, which must be freed.
class CallError {
public:
    // GLib expects a null GError pointer at the start of a call, so an instance serves one call
    // only. Clearing does nothing when no error was set.
    ~CallError() { g_clear_error(&m_error); }
    GError** out() { return &m_error; }
    bool failed() const { return m_error != nullptr; }

private:
    GError* m_error = nullptr;
};

// The interfaces are the accessible object itself: the element's own reference keeps them alive,
// so the extra one that libatspi hands out is dropped at once.
template <typename Interface> Interface* withoutExtraReference(Interface* interface) {
    // Null passes through for an object that lacks the interface, and callers test for it. Any
    // other result is borrowed: it stays valid only as long as m_accessible is held.
    if (interface)
        g_object_unref(interface);
    return interface;
}

} // namespace

AtspiElement::AtspiElement(AtspiAccessible* accessible, OffsetUnit unit, AtspiDeadline deadline)
    : m_accessible(accessible)
    , m_unit(unit)
    , m_deadline(std::move(deadline)) {
}

AtspiElement::~AtspiElement() {
    g_object_unref(m_accessible);
}

// Replaces the selection in two separate calls, a deletion and an insertion, or just inserts at
// the caret. Since the insertion can fail after the deletion has gone through, false does not
// promise that the text is unchanged.
bool AtspiElement::setSelectedText(const QString& text) {
    AtspiEditableText* editable =
        withoutExtraReference(atspi_accessible_get_editable_text_iface(m_accessible));
    const std::optional<std::pair<int, int>> selection = nativeSelection();
    if (!editable || !selection)
        return false;
    const auto [start, end] = *selection;
    // An empty pair is a bare caret with nothing to delete. Deleting 4 to 9 leaves offset 4 in
    // place, so start still holds for the insertion.
    if (end > start) {
        CallError error;
        if (!atspi_editable_text_delete_text(editable, start, end, error.out()) || error.failed())
            return false;
    }
    if (m_deadline.hasPassed())
        return false;
    // Kept in a variable because the insertion reads through a pointer into it. The two lengths
    // differ beyond ASCII: "é" is one UTF-16 unit but two bytes.
    const QByteArray utf8 = text.toUtf8();
    // Qt takes that many UTF-16 code units of the text and pads a longer length with garbage; GTK
    // and the other ATK toolkits take that many bytes.
    const int length = int(m_unit == OffsetUnit::Utf16 ? text.size() : utf8.size());
    CallError insertError;
    if (!atspi_editable_text_insert_text(editable, start, utf8.constData(), length, insertError.out()) ||
        insertError.failed())
        return false;
    // Some toolkits leave the caret where it was; the paste puts it behind the text.
    CallError caretError;
    // The caret moves by the text's length in offset units, never in bytes: "a😀" inserted at 4
    // puts it at 7 when counting UTF-16 units and at 6 when counting characters. A failure here
    // leaves the result true, as the text is already in.
    atspi_text_set_caret_offset(withoutExtraReference(atspi_accessible_get_text_iface(m_accessible)),
                                start + nativeLength(text), caretError.out());
    return true;
}

// An empty field gives an empty string; no value means that the text could not be read.
std::optional<QString> AtspiElement::value() const {
    if (m_deadline.hasPassed())
        return std::nullopt;
    AtspiText* text = withoutExtraReference(atspi_accessible_get_text_iface(m_accessible));
    if (!text)
        return std::nullopt;
    CallError countError;
    const int count = atspi_text_get_character_count(text, countError.out());
    if (countError.failed())
        return std::nullopt;
    CallError error;
    gchar* contents = atspi_text_get_text(text, 0, count, error.out());
    std::optional<QString> result;
    if (contents && !error.failed())
        result = QString::fromUtf8(contents);
    g_free(contents);
    return result;
}

// Looks again until the test passes, the wait ends or the element's deadline passes.
std::optional<QString>
AtspiElement::settledValue(const std::function<bool(const QString&)>& isSettled) const {
    // The last text read is returned even if it never passed the test, so the caller has to check
    // it again. The loop sleeps only if the pause ends within the wait: with 300 and 20 ms, no
    // sleep begins after 280 ms.
    const auto end = std::chrono::steady_clock::now() + settleWait;
    std::optional<QString> current = value();
    while (current && !isSettled(*current) && std::chrono::steady_clock::now() + settlePoll < end) {
        std::this_thread::sleep_for(settlePoll);
        std::optional<QString> next = value();
        // A later read that fails keeps the last good text; only a failed first read gives no
        // value.
        if (!next)
            break;
        current = std::move(next);
    }
    return current;
}

bool AtspiElement::setValue(const QString& value) {
    if (m_deadline.hasPassed())
        return false;
    AtspiEditableText* editable =
        withoutExtraReference(atspi_accessible_get_editable_text_iface(m_accessible));
    if (!editable)
        return false;
    CallError error;
    return atspi_editable_text_set_text_contents(editable, value.toUtf8().constData(), error.out()) &&
           !error.failed();
}

// The text is needed to translate the offsets: in "😀ab", characters 1 to 2 become UTF-16 offsets 2
// to 3, hence location 2 and length 1.
std::optional<TextRange> AtspiElement::selectedTextRange() const {
    const std::optional<QString> text = value();
    const std::optional<std::pair<int, int>> selection = nativeSelection();
    if (!text || !selection)
        return std::nullopt;
    const qsizetype start = utf16Offset(*text, selection->first);
    return TextRange{start, utf16Offset(*text, selection->second) - start};
}

bool AtspiElement::setSelectedTextRange(TextRange range) {
    AtspiText* text = withoutExtraReference(atspi_accessible_get_text_iface(m_accessible));
    const std::optional<QString> current = value();
    if (!text || !current || m_deadline.hasPassed())
        return false;
    const int start = nativeOffset(*current, range.location);
    // Both ends are translated from the start of the text, because a length in UTF-16 units has no
    // fixed size in characters.
    const int end = nativeOffset(*current, range.location + range.length);
    if (start == end) {
        CallError error;
        return atspi_text_set_caret_offset(text, start, error.out()) && !error.failed();
    }
    CallError countError;
    // Selection 0 can be changed only where one exists; otherwise a new one is added.
    const bool hasSelection = atspi_text_get_n_selections(text, countError.out()) > 0;
    CallError error;
    const bool done = hasSelection ? atspi_text_set_selection(text, 0, start, end, error.out())
                                   : atspi_text_add_selection(text, start, end, error.out());
    return done && !error.failed();
}

std::optional<std::pair<int, int>> AtspiElement::nativeSelection() const {
    if (m_deadline.hasPassed())
        return std::nullopt;
    AtspiText* text = withoutExtraReference(atspi_accessible_get_text_iface(m_accessible));
    if (!text)
        return std::nullopt;
    CallError countError;
    if (atspi_text_get_n_selections(text, countError.out()) > 0 && !countError.failed()) {
        CallError error;
        AtspiRange* range = atspi_text_get_selection(text, 0, error.out());
        // An empty or reversed range does not count as a selection, and the caret is asked for
        // instead.
        const bool selected = range && !error.failed() && range->end_offset > range->start_offset;
        const std::pair<int, int> selection =
            selected ? std::pair{range->start_offset, range->end_offset} : std::pair{0, 0};
        g_free(range);
        if (selected)
            return selection;
    }
    CallError error;
    const int caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed() || caret < 0)
        return std::nullopt;
    return std::pair{caret, caret};
}

qsizetype AtspiElement::utf16Offset(const QString& text, int native) const {
    if (m_unit == OffsetUnit::Utf16)
        return std::clamp<qsizetype>(native, 0, text.size());
    // Steps over one character per round, two units for a surrogate pair, and stops at the end of
    // the text if the native offset lies beyond it.
    qsizetype offset = 0;
    for (int i = 0; i < native && offset < text.size(); ++i)
        offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
    return offset;
}

// The reverse of utf16Offset: measures the text before the offset. In "a😀b", UTF-16 offset 3 has
// "a😀" before it, which is character offset 2.
int AtspiElement::nativeOffset(const QString& text, qsizetype utf16) const {
    const QStringView head = QStringView(text).left(std::clamp<qsizetype>(utf16, 0, text.size()));
    return nativeLength(head.toString());
}

int AtspiElement::nativeLength(const QString& text) const {
    return int(m_unit == OffsetUnit::Utf16 ? text.size() : text.toUcs4().size());
}
