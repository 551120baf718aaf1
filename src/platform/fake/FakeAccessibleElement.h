#pragma once

#include "platform/Accessibility.h"
#include "platform/fake/FakeTextField.h"

#include <QObject>

#include <memory>

class FakeEventLog;

// A handle on the focused fake text field; every write it accepts is applied and recorded. Each
// call answers on a later turn of the loop, as an application on the bus would.
class FakeAccessibleElement : public AccessibleElement {
public:
    FakeAccessibleElement(FakeEventLog& log, std::shared_ptr<FakeTextField> field);

    void setSelectedText(const QString& text, Answer<bool> done) override;
    void value(Answer<std::optional<QString>> done) const override;
    void setValue(const QString& value, Answer<bool> done) override;
    void selectedTextRange(Answer<std::optional<TextRange>> done) const override;
    void setSelectedTextRange(TextRange range, Answer<bool> done) override;

private:
    template <typename T> void answer(Answer<T> done, T result) const;
    // Puts a taken text into the value once its reads have been made.
    void showIfDue() const;

    FakeEventLog& m_log;
    std::shared_ptr<FakeTextField> m_field;
    // A text taken and not shown yet, with the reads of the value left until it is.
    mutable std::optional<QString> m_lateText;
    mutable int m_readsUntilShown = 0;
    // Answers go through it, so none arrives after the element is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};
