/*
 * Stands in for the accessibility service with state the test sets, and logs trust requests and
 * unanswered searches. Elements it returns share the focused text field, so the test sees their
 * edits.
 */
#include "platform/fake/FakeAccessibility.h"

#include "platform/fake/FakeAccessibleElement.h"
#include "platform/fake/FakeEventLog.h"

FakeAccessibility::FakeAccessibility(FakeEventLog& log)
    : m_log(log) {
}

void FakeAccessibility::requestTrust() {
    ++m_trustRequests;
    m_log.record(QStringLiteral("requestTrust"));
}

void FakeAccessibility::findFocusedElement(AccessibleElement::Answer<FocusedElement> done) {
    if (!m_answers) {
        m_log.record(QStringLiteral("accessibility does not answer"));
        return;
    }
    FocusedElement focus;
    if (m_focused)
        focus = {FocusedElement::Outcome::Found, std::make_shared<FakeAccessibleElement>(m_log, m_focused)};
    // The focus is captured now, so a change made before the answer arrives does not affect it.
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), focus = std::move(focus)] { done(focus); },
        Qt::QueuedConnection);
}

FakeTextField& FakeAccessibility::focusTextField() {
    m_focused = std::make_shared<FakeTextField>();
    return *m_focused;
}
