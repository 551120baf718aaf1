#pragma once

#include "platform/Accessibility.h"
#include "platform/fake/FakeTextField.h"

#include <QObject>

#include <memory>

class FakeEventLog;

// The accessibility permission and the focused element, both set by the test.
class FakeAccessibility : public Accessibility {
public:
    explicit FakeAccessibility(FakeEventLog& log);

    bool isProcessTrusted() const override { return m_trusted; }
    void requestTrust() override;
    // Answers on a later turn of the loop; an application that does not answer never does.
    void findFocusedElement(AccessibleElement::Answer<FocusedElement> done) override;

    void setTrusted(bool trusted) { m_trusted = trusted; }
    // Gives a fresh text field the focus and returns it for the test to set up and read.
    FakeTextField& focusTextField();
    // Nothing has the focus.
    void clearFocus() { m_focused.reset(); }
    // The application in front stops answering the accessibility service: the search never ends.
    void setAnswers(bool answers) { m_answers = answers; }
    int trustRequests() const { return m_trustRequests; }

private:
    FakeEventLog& m_log;
    bool m_trusted = true;
    std::shared_ptr<FakeTextField> m_focused;
    bool m_answers = true;
    // Answers go through it, so none arrives after the service is gone.
    QObject m_context;
    int m_trustRequests = 0;
};
