#pragma once

#include "platform/Accessibility.h"

#include <QTest>

#include <functional>
#include <optional>

// Waits for the answer of an asynchronous call; no value when none came.
template <typename T>
std::optional<T> answerOf(const std::function<void(AccessibleElement::Answer<T>)>& ask) {
    std::optional<T> answer;
    ask([&answer](T value) { answer = std::move(value); });
    static_cast<void>(QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000));
    return answer;
}
