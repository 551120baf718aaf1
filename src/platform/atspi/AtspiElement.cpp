/*
 * Reads and edits a text element through chains of asynchronous calls, each started by the answer
 * to the one before and each passing the caller's callback along until one of them uses it.
 * Offsets travel in the element's own unit, and the three helpers at the end convert between that
 * and the UTF-16 positions callers use. Conversion needs the text itself, so reading or setting a
 * range fetches the whole value first. A failed step ends most chains with false or no value,
 * while a missing selection falls back to the caret.
 */
#include "platform/atspi/AtspiElement.h"

#include "platform/atspi/AtspiCall.h"

#include <QDBusMessage>

#include <algorithm>

namespace {

const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString editableInterface = QStringLiteral("org.a11y.atspi.EditableText");

} // namespace

AtspiElement::AtspiElement(QDBusConnection bus, AtspiObject object, OffsetUnit unit)
    : m_bus(std::move(bus))
    , m_object(std::move(object))
    , m_unit(unit) {
}

// Replaces the selection in two steps, a delete and then an insert at the selection's start. An
// empty selection skips the delete, and a refused delete ends the chain before anything is
// inserted.
void AtspiElement::setSelectedText(const QString& text, Answer<bool> done) {
    nativeSelection([this, text, done = std::move(done)](std::optional<Selection> selection) mutable {
        if (!selection)
            return done(false);
        const int start = selection->first;
        const int end = selection->second;
        if (end == start)
            return insert(text, start, std::move(done));
        call(editableInterface, QStringLiteral("DeleteText"), {start, end},
             [this, text, start, done = std::move(done)](const QDBusMessage& deleted) mutable {
                 if (!succeeded(deleted))
                     return done(false);
                 insert(text, start, std::move(done));
             });
    });
}

void AtspiElement::insert(const QString& text, int offset, Answer<bool> done) {
    // Qt takes that many UTF-16 code units of the text and pads a longer length with garbage; GTK
    // and the other ATK toolkits take that many bytes.
    const int length = int(m_unit == OffsetUnit::Utf16 ? text.size() : text.toUtf8().size());
    // The caret counts in offsets even where the inserted length counts in bytes. For "é😀" at
    // offset 5, a Character element gets length 6 and caret 7, a Utf16 element length 3 and caret
    // 8.
    const int caret = offset + nativeLength(text);
    call(editableInterface, QStringLiteral("InsertText"), {offset, text, length},
         [this, caret, done = std::move(done)](const QDBusMessage& inserted) mutable {
             if (!succeeded(inserted))
                 return done(false);
             // Some toolkits leave the caret where it was; the paste puts it behind the text.
             call(textInterface, QStringLiteral("SetCaretOffset"), {caret},
                  [done = std::move(done)](const QDBusMessage&) { done(true); });
         });
}

// Asks for the character count first, because GetText takes an explicit end offset. An empty text
// is a valid answer and differs from no value, which means that a call failed or gave another
// type.
void AtspiElement::value(Answer<std::optional<QString>> done) const {
    property(QStringLiteral("CharacterCount"),
             [this, done = std::move(done)](const QDBusMessage& reply) mutable {
                 const std::optional<int> count = AtspiCall::integer(reply);
                 if (!count)
                     return done(std::nullopt);
                 call(textInterface, QStringLiteral("GetText"), {0, *count},
                      [done = std::move(done)](const QDBusMessage& text) {
                          const QVariant contents = AtspiCall::value(text);
                          if (contents.metaType() != QMetaType::fromType<QString>())
                              return done(std::nullopt);
                          done(contents.toString());
                      });
             });
}

void AtspiElement::setValue(const QString& value, Answer<bool> done) {
    call(editableInterface, QStringLiteral("SetTextContents"), {value},
         [done = std::move(done)](const QDBusMessage& reply) { done(succeeded(reply)); });
}

// The text is read before the selection, since native offsets can only be turned into UTF-16
// positions by walking it.
void AtspiElement::selectedTextRange(Answer<std::optional<TextRange>> done) const {
    value([this, done = std::move(done)](std::optional<QString> text) mutable {
        if (!text)
            return done(std::nullopt);
        nativeSelection([this, text = *text, done = std::move(done)](std::optional<Selection> selection) {
            if (!selection)
                return done(std::nullopt);
            const qsizetype start = utf16Offset(text, selection->first);
            done(TextRange{start, utf16Offset(text, selection->second) - start});
        });
    });
}

// Both ends are clamped to the current text: with "abc", location 2 and length 5 select from 2 to
// 3.
void AtspiElement::setSelectedTextRange(TextRange range, Answer<bool> done) {
    value([this, range, done = std::move(done)](std::optional<QString> text) mutable {
        if (!text)
            return done(false);
        placeSelection(nativeOffset(*text, range.location),
                       nativeOffset(*text, range.location + range.length), std::move(done));
    });
}

// Takes native offsets. An empty range only moves the caret, without touching the selection calls.
void AtspiElement::placeSelection(int start, int end, Answer<bool> done) {
    if (start == end)
        return call(textInterface, QStringLiteral("SetCaretOffset"), {start},
                    [done = std::move(done)](const QDBusMessage& reply) { done(succeeded(reply)); });
    call(textInterface, QStringLiteral("GetNSelections"), {},
         [this, start, end, done = std::move(done)](const QDBusMessage& count) mutable {
             auto answer = [done = std::move(done)](const QDBusMessage& reply) { done(succeeded(reply)); };
             // SetSelection changes an existing selection, here the first, so an element without
             // one needs AddSelection. A failed count is treated as zero.
             if (AtspiCall::integer(count).value_or(0) > 0)
                 call(textInterface, QStringLiteral("SetSelection"), {0, start, end}, std::move(answer));
             else
                 call(textInterface, QStringLiteral("AddSelection"), {start, end}, std::move(answer));
         });
}

void AtspiElement::nativeSelection(Answer<std::optional<Selection>> done) const {
    // The fallback for every case without a usable selection. It holds its own copy of done,
    // because the selection branch below may be the one that answers.
    auto caret = [this, done](const QDBusMessage&) mutable {
        property(QStringLiteral("CaretOffset"), [done = std::move(done)](const QDBusMessage& reply) {
            const std::optional<int> offset = AtspiCall::integer(reply);
            if (!offset || *offset < 0)
                return done(std::nullopt);
            done(Selection{*offset, *offset});
        });
    };
    call(textInterface, QStringLiteral("GetNSelections"), {},
         [this, done, caret = std::move(caret)](const QDBusMessage& count) mutable {
             if (AtspiCall::integer(count).value_or(0) <= 0)
                 return caret(count);
             call(textInterface, QStringLiteral("GetSelection"), {0},
                  [done, caret = std::move(caret)](const QDBusMessage& reply) mutable {
                      const QVariantList bounds = reply.arguments();
                      // GetSelection returns two integers, so the arguments are checked here
                      // directly instead of through AtspiCall::value, which gives only the first.
                      const bool isRange = reply.type() == QDBusMessage::ReplyMessage && bounds.size() == 2 &&
                                           bounds[0].metaType() == QMetaType::fromType<int>() &&
                                           bounds[1].metaType() == QMetaType::fromType<int>();
                      // Empty, reversed or negative bounds do not count as a selection; the caret
                      // is asked for instead.
                      if (isRange && bounds[1].toInt() > bounds[0].toInt() && bounds[0].toInt() >= 0)
                          return done(Selection{bounds[0].toInt(), bounds[1].toInt()});
                      caret(reply);
                  });
         });
}

// m_calls is the context of the call, so destroying the element drops the answer and the handlers
// may use this.
void AtspiElement::call(const QString& interface, const QString& member, const QVariantList& arguments,
                        std::function<void(const QDBusMessage&)> done) const {
    AtspiCall::send(m_bus, AtspiCall::method(m_object, interface, member, arguments), m_calls.get(),
                    std::move(done));
}

void AtspiElement::property(const QString& name, std::function<void(const QDBusMessage&)> done) const {
    AtspiCall::send(m_bus, AtspiCall::property(m_object, textInterface, name), m_calls.get(),
                    std::move(done));
}

// An error reply gives an invalid value and so counts as a failure, as does an answer that is not
// a boolean.
bool AtspiElement::succeeded(const QDBusMessage& reply) {
    const QVariant first = AtspiCall::value(reply);
    return first.metaType() == QMetaType::fromType<bool>() && first.toBool();
}

// Walks the text one character at a time, taking a surrogate pair as two units: in "a😀b", native
// offset 2 becomes 3. An offset past the end stops at the end, and a negative one gives 0.
qsizetype AtspiElement::utf16Offset(const QString& text, int native) const {
    if (m_unit == OffsetUnit::Utf16)
        return std::clamp<qsizetype>(native, 0, text.size());
    qsizetype offset = 0;
    for (int i = 0; i < native && offset < text.size(); ++i)
        offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
    return offset;
}

// The inverse of utf16Offset: it counts the native units in front of the position. In "a😀b",
// UTF-16 position 3 gives 2 for a Character element.
int AtspiElement::nativeOffset(const QString& text, qsizetype utf16) const {
    return nativeLength(QStringView(text).left(std::clamp<qsizetype>(utf16, 0, text.size())));
}

int AtspiElement::nativeLength(QStringView text) const {
    return int(m_unit == OffsetUnit::Utf16 ? text.size() : text.toUcs4().size());
}
