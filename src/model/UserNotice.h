#pragma once

#include <QString>

// What Tavrel tells the user when it refuses something or falls back on something less: one line on
// stderr that starts with "Tavrel: ". Failures nobody needs to hear of go to a logging category.
namespace UserNotice {

void say(const QString& message);

} // namespace UserNotice
