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

std::unique_ptr<AccessibleElement> FakeAccessibility::focusedElement() {
    if (!m_focused)
        return nullptr;
    return std::make_unique<FakeAccessibleElement>(m_log, m_focused);
}

FakeTextField& FakeAccessibility::focusTextField() {
    m_focused = std::make_shared<FakeTextField>();
    return *m_focused;
}
