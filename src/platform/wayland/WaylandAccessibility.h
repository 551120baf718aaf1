#pragma once

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiClient.h"

#include <functional>
#include <memory>

// The platform's accessibility, which also counts as trusted where the compositor lets Tavrel
// type the paste keystroke itself: without an X server the platform's own never is. Without an X
// server, the focused element is looked for in the application whose window AT-SPI says is active.
class WaylandAccessibility : public Accessibility {
public:
    // canType tells whether the compositor still takes the keystroke; the client is null where
    // the platform finds the focused element itself.
    WaylandAccessibility(std::unique_ptr<Accessibility> platformAccessibility, std::function<bool()> canType,
                         std::unique_ptr<AtspiClient> client)
        : m_accessibility(std::move(platformAccessibility))
        , m_canType(std::move(canType))
        , m_client(std::move(client)) {}

    bool isProcessTrusted() const override { return m_accessibility->isProcessTrusted() || m_canType(); }
    void requestTrust() override {
        if (m_client)
            m_client->enableBus();
        m_accessibility->requestTrust();
    }
    void findFocusedElement(AccessibleElement::Answer<FocusedElement> done) override {
        if (m_client)
            m_client->findFocusedElement(0, std::move(done));
        else
            m_accessibility->findFocusedElement(std::move(done));
    }
    // The compositor's keystroke is a road of its own, not the platform's permission. The client
    // needs no permission.
    void describe(DesktopReport& report) const override {
        if (m_client)
            report.accessibility = DesktopReport::Road::allowed;
        else
            m_accessibility->describe(report);
    }

private:
    std::unique_ptr<Accessibility> m_accessibility;
    std::function<bool()> m_canType;
    std::unique_ptr<AtspiClient> m_client;
};
