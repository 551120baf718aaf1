/*
 * Acts on the shared text field as its flags dictate, logging accepted edits and queueing the
 * answers. Inserted text may be held back for a number of reads, like an application that confirms
 * an edit before showing it. Both the insert and each read therefore pass through showIfDue.
 */
#include "platform/fake/FakeAccessibleElement.h"

#include "platform/fake/FakeEventLog.h"

FakeAccessibleElement::FakeAccessibleElement(FakeEventLog& log, std::shared_ptr<FakeTextField> field)
    : m_log(log)
    , m_field(std::move(field)) {
}

// The result is fixed when the call is made, and m_context is the receiver, so the answer is
// dropped if that object is destroyed first.
template <typename T> void FakeAccessibleElement::answer(Answer<T> done, T result) const {
    QMetaObject::invokeMethod(
        m_context.get(), [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

void FakeAccessibleElement::setSelectedText(const QString& text, Answer<bool> done) {
    if (!m_field->acceptsSelectedText) {
        answer(std::move(done), false);
        return;
    }
    m_log.record(QStringLiteral("setSelectedText ") + text);
    if (m_field->appliesSelectedText) {
        m_lateText = text;
        // With 2, the first read still returns the old value and the second already the new one;
        // with 0 the text shows at once.
        m_readsUntilShown = m_field->readsBeforeShowing;
        showIfDue();
    }
    if (m_field->answersSelectedText)
        answer(std::move(done), true);
}

void FakeAccessibleElement::value(Answer<std::optional<QString>> done) const {
    if (m_lateText) {
        --m_readsUntilShown;
        showIfDue();
    }
    answer(std::move(done), m_field->value);
}

// A selection that does not lie within the value leaves it as it is, as a real field would.
void FakeAccessibleElement::showIfDue() const {
    if (!m_lateText || m_readsUntilShown > 0)
        return;
    // Cleared before the checks, so text that cannot be placed is dropped and not tried again.
    const QString text = *std::exchange(m_lateText, std::nullopt);
    FakeTextField& field = *m_field;
    if (!field.value || !field.selectedTextRange)
        return;
    const TextRange range = *field.selectedTextRange;
    if (range.location < 0 || range.length < 0 || range.location + range.length > field.value->size())
        return;
    // With "hello", range 1,3 and text "XY", the value becomes "hXYo" and the caret stands at 3.
    field.value->replace(range.location, range.length, text);
    field.selectedTextRange = TextRange{range.location + text.size(), 0};
}

void FakeAccessibleElement::setValue(const QString& value, Answer<bool> done) {
    if (m_field->acceptsValue) {
        m_field->value = value;
        m_log.record(QStringLiteral("setValue ") + value);
    }
    answer(std::move(done), m_field->acceptsValue);
}

void FakeAccessibleElement::selectedTextRange(Answer<std::optional<TextRange>> done) const {
    answer(std::move(done), m_field->selectedTextRange);
}

void FakeAccessibleElement::setSelectedTextRange(TextRange range, Answer<bool> done) {
    if (m_field->acceptsSelectedTextRange) {
        m_field->selectedTextRange = range;
        m_log.record(QStringLiteral("setSelectedTextRange %1,%2").arg(range.location).arg(range.length));
    }
    answer(std::move(done), m_field->acceptsSelectedTextRange);
}
