#include "platform/fake/FakeAccessibleElement.h"

#include "platform/fake/FakeEventLog.h"

FakeAccessibleElement::FakeAccessibleElement(FakeEventLog& log, std::shared_ptr<FakeTextField> field)
    : m_log(log)
    , m_field(std::move(field)) {
}

bool FakeAccessibleElement::setSelectedText(const QString& text) {
    if (!m_field->acceptsSelectedText)
        return false;
    m_log.record(QStringLiteral("setSelectedText ") + text);
    if (m_field->appliesSelectedText)
        replaceSelection(text);
    return true;
}

// A selection that does not lie within the value leaves it as it is, as a real field would.
void FakeAccessibleElement::replaceSelection(const QString& text) {
    if (!m_field->value || !m_field->selectedTextRange)
        return;
    QString& value = *m_field->value;
    const TextRange range = *m_field->selectedTextRange;
    if (range.location < 0 || range.length < 0 || range.location + range.length > value.size())
        return;
    value.replace(range.location, range.length, text);
    m_field->selectedTextRange = TextRange{range.location + text.size(), 0};
}

bool FakeAccessibleElement::setValue(const QString& value) {
    if (!m_field->acceptsValue)
        return false;
    m_field->value = value;
    m_log.record(QStringLiteral("setValue ") + value);
    return true;
}

bool FakeAccessibleElement::setSelectedTextRange(TextRange range) {
    if (!m_field->acceptsSelectedTextRange)
        return false;
    m_field->selectedTextRange = range;
    m_log.record(QStringLiteral("setSelectedTextRange %1,%2").arg(range.location).arg(range.length));
    return true;
}
