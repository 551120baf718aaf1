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

void FakeAccessibility::editFocusedElement(ElementEdit edit, EditDone done) {
    bool succeeded = false;
    if (m_answers) {
        const std::unique_ptr<AccessibleElement> element =
            m_focused ? std::make_unique<FakeAccessibleElement>(m_log, m_focused) : nullptr;
        succeeded = edit(element.get());
    } else {
        m_log.record(QStringLiteral("accessibility timed out"));
    }
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), succeeded] { done(succeeded); }, Qt::QueuedConnection);
}

FakeTextField& FakeAccessibility::focusTextField() {
    m_focused = std::make_shared<FakeTextField>();
    return *m_focused;
}
