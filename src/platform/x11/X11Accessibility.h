#pragma once

#include "platform/Accessibility.h"
#include "platform/x11/X11Session.h"

#include <memory>

class AtspiClient;

// Synthetic input is allowed where the X server offers XTEST; the focused element comes from
// AT-SPI, the desktop's accessibility bus, in the application of the active window.
class X11Accessibility : public Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11Session> session);
    ~X11Accessibility() override;

    bool isProcessTrusted() const override;
    // Switches the accessibility bus on and opens the desktop's accessibility settings where
    // Tavrel knows them.
    void requestTrust() override;
    void findFocusedElement(AccessibleElement::Answer<FocusedElement> done) override;

private:
    void openAccessibilitySettings();
    AtspiClient& client();

    std::shared_ptr<X11Session> m_session;
    // Made on first use, so that a session that never pastes automatically never connects.
    std::unique_ptr<AtspiClient> m_client;
};
