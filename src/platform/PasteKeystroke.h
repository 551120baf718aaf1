#pragma once

#include "platform/RunningApplication.h"

#include <memory>

// The two last resorts of an automatic paste: a helper program, then synthesized key events.
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;

    // Activates the target (when there is one), waits 0.2 s and sends the paste keystroke
    // through a helper program; false when it cannot run or reports an error.
    virtual bool runPasteScript(const std::shared_ptr<RunningApplication>& target) = 0;
    // Posts the paste key-down and key-up to the window in front; does nothing when the
    // events cannot be made.
    virtual void postPasteKeystroke() = 0;
};
