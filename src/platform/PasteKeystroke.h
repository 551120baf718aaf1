#pragma once

#include "platform/DesktopReport.h"
#include "platform/RunningApplication.h"

#include <functional>
#include <memory>

// The two last resorts of an automatic paste: a helper program, then synthesized key events.
class PasteKeystroke {
public:
    // Called on the main thread with whether the helper program did its work.
    using ScriptDone = std::function<void(bool)>;

    virtual ~PasteKeystroke() = default;

    // Activates the target (when there is one), waits 0.2 s and sends the paste keystroke
    // through a helper program, without making the main thread wait for it; then calls done
    // once, on a later turn of the loop: false when the program cannot run, reports an error or
    // does not finish in time.
    virtual void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) = 0;
    // Posts the paste key-down and key-up to the window in front; does nothing when the
    // events cannot be made.
    virtual void postPasteKeystroke() = 0;
    // Says which keystroke roads there are and whether each is allowed yet; none unless overridden.
    virtual void describe(DesktopReport&) const {}
};
