#pragma once

#include "platform/Accessibility.h"

#include <QObject>

// No way to control other applications: never trusted, nothing has the focus.
class GenericAccessibility : public Accessibility {
public:
    bool isProcessTrusted() const override { return false; }
    void requestTrust() override {}
    void describe(DesktopReport& report) const override {
        report.accessibility = DesktopReport::Road::missing;
    }
    void findFocusedElement(AccessibleElement::Answer<FocusedElement> done) override {
        QMetaObject::invokeMethod(
            &m_context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    }

private:
    QObject m_context;
};
