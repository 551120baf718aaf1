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
    // False: the application takes the text and never answers.
    bool answersSelectedText = true;
    // False: the element reports the selected text as taken and leaves its value as it was.
    bool appliesSelectedText = true;
    // A taken text shows in the value only at this read of it: the application applies edits late.
    int readsBeforeShowing = 0;
    bool acceptsValue = true;
    bool acceptsSelectedTextRange = true;
};
