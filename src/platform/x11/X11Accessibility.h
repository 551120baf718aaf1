#pragma once

#include "platform/Accessibility.h"
#include "platform/x11/X11Session.h"

#include <memory>

class AtspiWorker;
class QObject;

// Synthetic input is allowed where the X server offers XTEST; the focused element comes from
// AT-SPI, the desktop's accessibility bus, on a worker thread of its own.
class X11Accessibility : public Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11Session> session);
    ~X11Accessibility() override;

    bool isProcessTrusted() const override;
    // Switches the accessibility bus on and opens the desktop's accessibility settings where
    // Tavrel knows them.
    void requestTrust() override;
    // No desktop offers a link to these settings; requestTrust opens them instead.
    QUrl settingsUrl() const override { return {}; }
    void editFocusedElement(ElementEdit edit, EditDone done) override;

private:
    class Results;

    void openAccessibilitySettings();

    std::shared_ptr<X11Session> m_session;
    // Receives the worker's results on the main thread.
    std::unique_ptr<QObject> m_receiver;
    std::shared_ptr<Results> m_results;
    std::shared_ptr<AtspiWorker> m_worker;
};
