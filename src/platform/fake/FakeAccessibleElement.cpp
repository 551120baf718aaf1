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
    return true;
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
