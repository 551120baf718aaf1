#pragma once

#include "platform/Accessibility.h"

// No way to control other applications: never trusted, nothing has the focus.
class GenericAccessibility : public Accessibility {
public:
    bool isProcessTrusted() const override { return false; }
    void requestTrust() override {}
    QUrl settingsUrl() const override { return {}; }
    std::unique_ptr<AccessibleElement> focusedElement() override { return nullptr; }
};
