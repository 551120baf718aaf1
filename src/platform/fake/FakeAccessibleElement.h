#pragma once

#include "platform/Accessibility.h"
#include "platform/fake/FakeTextField.h"

#include <memory>

class FakeEventLog;

// A handle on the focused fake text field; every write it accepts is applied and recorded.
class FakeAccessibleElement : public AccessibleElement {
public:
    FakeAccessibleElement(FakeEventLog& log, std::shared_ptr<FakeTextField> field);

    bool setSelectedText(const QString& text) override;
    std::optional<QString> value() const override { return m_field->value; }
    // The fake applies every edit at once.
    std::optional<QString> settledValue(const std::function<bool(const QString&)>&) const override {
        return m_field->value;
    }
    bool setValue(const QString& value) override;
    std::optional<TextRange> selectedTextRange() const override { return m_field->selectedTextRange; }
    bool setSelectedTextRange(TextRange range) override;

private:
    void replaceSelection(const QString& text);

    FakeEventLog& m_log;
    std::shared_ptr<FakeTextField> m_field;
};
