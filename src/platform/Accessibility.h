#pragma once

#include "platform/DesktopReport.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A range of a text in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The focused text element of the application in front.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // Replaces the selection (or inserts at the caret); false when the element refuses.
    virtual bool setSelectedText(const QString& text) = 0;
    // No value when the element has no plain string value or refuses to tell.
    virtual std::optional<QString> value() const = 0;
    // The value once it passes the test, else as last read when a short wait ends: an application
    // may apply an edit after it has answered the call. No value when it cannot be read.
    virtual std::optional<QString>
    settledValue(const std::function<bool(const QString&)>& isSettled) const = 0;
    virtual bool setValue(const QString& value) = 0;
    // No value when the element has no selection range or refuses to tell.
    virtual std::optional<TextRange> selectedTextRange() const = 0;
    virtual bool setSelectedTextRange(TextRange range) = 0;
};

// Permission to control other applications, and their focused elements.
class Accessibility {
public:
    // Works on the focused text element, null when there is none; returns whether it succeeded.
    // It may run on another thread: it must touch nothing but the element and its own copies.
    using ElementEdit = std::function<bool(AccessibleElement*)>;
    // Called on the main thread with the edit's result.
    using EditDone = std::function<void(bool)>;

    virtual ~Accessibility() = default;

    // False when synthetic input is not allowed.
    virtual bool isProcessTrusted() const = 0;
    // Asks the desktop to grant the permission; does nothing where it cannot be asked for.
    virtual void requestTrust() = 0;
    // The desktop's accessibility settings; empty when none is known.
    virtual QUrl settingsUrl() const = 0;
    // Runs the edit on the focused text element of the application in front without making the
    // main thread wait on that application, then calls done once, on a later turn of the loop.
    // The element is null when nothing focused takes text or the accessibility service is not
    // running; done gets false when the edit could not run within a short time.
    virtual void editFocusedElement(ElementEdit edit, EditDone done) = 0;
    // Says whether pasting through the focused element is allowed yet.
    virtual void describe(DesktopReport& report) const {
        report.accessibility =
            isProcessTrusted() ? DesktopReport::Road::allowed : DesktopReport::Road::notYetAllowed;
    }
};
