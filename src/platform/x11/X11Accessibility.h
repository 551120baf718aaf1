#pragma once

#include "platform/Accessibility.h"
#include "platform/x11/X11Session.h"

#include <memory>

// Synthetic input is allowed where the X server offers XTEST; the focused element comes from
// AT-SPI, the desktop's accessibility bus.
class X11Accessibility : public Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11Session> session);

    bool isProcessTrusted() const override;
    // Switches the accessibility bus on and opens the desktop's accessibility settings where
    // Tavrel knows them.
    void requestTrust() override;
    // No desktop offers a link to these settings; requestTrust opens them instead.
    QUrl settingsUrl() const override { return {}; }
    std::unique_ptr<AccessibleElement> focusedElement() override;

private:
    void openAccessibilitySettings();

    std::shared_ptr<X11Session> m_session;
};
