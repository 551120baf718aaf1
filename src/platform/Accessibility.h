#pragma once

#include "platform/DesktopReport.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A range of a text in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The focused text element of the application in front. Every call answers once, on a later turn
// of the loop, and never after the element is gone; an element whose application stops answering
// answers "refused" or "no value" when its own short timeout ends.
class AccessibleElement {
public:
    template <typename T> using Answer = std::function<void(T)>;

    virtual ~AccessibleElement() = default;

    // Replaces the selection (or inserts at the caret) and puts the caret behind the text; false
    // when the element refuses.
    virtual void setSelectedText(const QString& text, Answer<bool> done) = 0;
    // No value when the element has no plain string value or refuses to tell.
    virtual void value(Answer<std::optional<QString>> done) const = 0;
    virtual void setValue(const QString& value, Answer<bool> done) = 0;
    // No value when the element has no selection range or refuses to tell.
    virtual void selectedTextRange(Answer<std::optional<TextRange>> done) const = 0;
    virtual void setSelectedTextRange(TextRange range, Answer<bool> done) = 0;
};

// Where the search for the focused text element ended.
struct FocusedElement {
    enum class Outcome {
        Found,
        // Nothing focused takes text, or the accessibility service is not running.
        None,
        // The service or the application did not answer in time.
        Unanswered,
    };
    Outcome outcome = Outcome::None;
    // Set when found.
    std::shared_ptr<AccessibleElement> element;
};

// Permission to control other applications, and their focused elements.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // False when synthetic input is not allowed.
    virtual bool isProcessTrusted() const = 0;
    // Asks the desktop to grant the permission, opening its accessibility settings where they are
    // known; does nothing where it cannot be asked for.
    virtual void requestTrust() = 0;
    // Looks for the focused text element of the application in front without making the main
    // thread wait on any other process, and answers once, on a later turn of the loop, within
    // its own short budget.
    virtual void findFocusedElement(AccessibleElement::Answer<FocusedElement> done) = 0;
    // Says whether pasting through the focused element is allowed yet.
    virtual void describe(DesktopReport& report) const {
        report.accessibility =
            isProcessTrusted() ? DesktopReport::Road::allowed : DesktopReport::Road::notYetAllowed;
    }
};
