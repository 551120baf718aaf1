#pragma once

#include "platform/Accessibility.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Beeper;
class PasteKeystroke;
class RunningApplication;

// Puts a text that is already on the clipboard into the target application's focused field: through
// the accessibility interface where the field allows it, else by the paste script, else by a
// synthesized paste keystroke.
class AutoPaster {
public:
    // Blocks the main thread; replaceable so that tests need not sleep.
    using Wait = std::function<void(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds pasteDelay{120};
    static constexpr std::chrono::milliseconds activationWait{200};

    AutoPaster(Accessibility& accessibility, PasteKeystroke& pasteKeystroke, Beeper& beeper,
               Wait wait = &blockingWait);

    static void blockingWait(std::chrono::milliseconds duration);

    // Without the accessibility permission, only beeps. The target may be empty.
    void paste(const std::shared_ptr<RunningApplication>& target, const QString& text);

    // The value with the range, in UTF-16 code units, replaced by the text; no value when the range
    // does not lie within the value.
    static std::optional<QString> replacingRange(const QString& value, TextRange range, const QString& text);

private:
    bool insertThroughAccessibility(const QString& text);
    static bool replaceSelectionInValue(AccessibleElement& element, const QString& text);

    Accessibility& m_accessibility;
    PasteKeystroke& m_pasteKeystroke;
    Beeper& m_beeper;
    Wait m_wait;
};
