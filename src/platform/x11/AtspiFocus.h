#pragma once

#include "platform/Accessibility.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

// Finds the focused text element on the accessibility bus, on the AT-SPI worker.
namespace AtspiFocus {
// A hung application must hold a paste up no more than a fraction of a second: the search stops
// after this long.
constexpr std::chrono::milliseconds searchBudget{400};

// Looks only into the application with that process identifier, unless it is 0. A null element
// when nothing focused takes text; no value when the search failed, ran out of time or was
// stopped. The element refuses calls once the edit's time is up or the worker stops.
std::optional<std::unique_ptr<AccessibleElement>> focusedElement(qint64 processIdentifier,
                                                                 const std::stop_token& stop);
} // namespace AtspiFocus
