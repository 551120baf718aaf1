#pragma once

#include <QString>
#include <QUrl>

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
    virtual bool setValue(const QString& value) = 0;
    // No value when the element has no selection range or refuses to tell.
    virtual std::optional<TextRange> selectedTextRange() const = 0;
    virtual bool setSelectedTextRange(TextRange range) = 0;
};

// Permission to control other applications, and their focused elements.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // False when synthetic input is not allowed.
    virtual bool isProcessTrusted() const = 0;
    // Asks the desktop to grant the permission; does nothing where it cannot be asked for.
    virtual void requestTrust() = 0;
    // The desktop's accessibility settings; empty when none is known.
    virtual QUrl settingsUrl() const = 0;
    // No value when nothing has the focus or the accessibility service is not running.
    virtual std::unique_ptr<AccessibleElement> focusedElement() = 0;
};
