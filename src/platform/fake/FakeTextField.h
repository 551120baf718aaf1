#pragma once

#include "platform/Accessibility.h"

#include <QString>

#include <optional>

// The state of the focused text element on the fake desktop: what it holds and which attributes
// it lets Tavrel read and write.
struct FakeTextField {
    // No value: the element has no plain string value, or will not tell it.
    std::optional<QString> value;
    // No value: the element has no selection range, or will not tell it.
    std::optional<TextRange> selectedTextRange;
    bool acceptsSelectedText = true;
    // False: the element reports the selected text as taken and leaves its value as it was.
    bool appliesSelectedText = true;
    bool acceptsValue = true;
    bool acceptsSelectedTextRange = true;
};
