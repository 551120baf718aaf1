#pragma once

#include "platform/Accessibility.h"
#include "platform/x11/AtspiDeadline.h"

#include <memory>

// libatspi's own name for its type, declared here so that libatspi stays out of this header.
typedef struct _AtspiAccessible AtspiAccessible; // NOLINT(bugprone-reserved-identifier)

// A text element of another application, through AT-SPI's Text and EditableText interfaces. Lives
// on the AT-SPI worker, and refuses every call once its deadline has passed.
class AtspiElement : public AccessibleElement {
public:
    // AT-SPI counts offsets in characters and the length of an inserted text in UTF-8 bytes, but
    // Qt applications count UTF-16 code units for both.
    enum class OffsetUnit { Character, Utf16 };

    // Takes over the reference.
    AtspiElement(AtspiAccessible* accessible, OffsetUnit unit, AtspiDeadline deadline);
    ~AtspiElement() override;
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    bool setSelectedText(const QString& text) override;
    std::optional<QString> value() const override;
    std::optional<QString> settledValue(const std::function<bool(const QString&)>& isSettled) const override;
    bool setValue(const QString& value) override;
    std::optional<TextRange> selectedTextRange() const override;
    bool setSelectedTextRange(TextRange range) override;

private:
    // The selection in the element's own offsets, or the caret as an empty one.
    std::optional<std::pair<int, int>> nativeSelection() const;
    qsizetype utf16Offset(const QString& text, int native) const;
    int nativeOffset(const QString& text, qsizetype utf16) const;
    int nativeLength(const QString& text) const;

    AtspiAccessible* m_accessible;
    OffsetUnit m_unit;
    AtspiDeadline m_deadline;
};
