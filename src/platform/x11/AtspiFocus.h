#pragma once

#include "platform/Accessibility.h"

#include <memory>

// Finds the focused text element on the accessibility bus.
namespace AtspiFocus {
// Looks only into the application with that process identifier, unless it is 0. No value when
// nothing focused takes text, or the search runs out of time.
std::unique_ptr<AccessibleElement> focusedElement(qint64 processIdentifier);
} // namespace AtspiFocus
