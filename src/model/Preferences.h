#pragma once

#include "model/AppLanguage.h"
#include "model/KeyboardShortcut.h"
#include "model/Setting.h"

#include <array>

// Every setting Tavrel keeps: key, type, default and the values allowed. A value stored outside
// them reads as the default.
namespace Preferences {

inline constexpr std::array<int, 4> capacityChoices = {10, 25, 50, 100};

// Integer, one of capacityChoices; 50.
extern const Setting<int> historyCapacity;
// Boolean, any; true.
extern const Setting<bool> autoPasteEnabled;
// String, a language's raw value; "system".
extern const Setting<AppLanguage> appLanguage;
// Data, a recorded shortcut holding Super, Alt or Control; Shift-Super-V.
extern const Setting<KeyboardShortcut> keyboardShortcut;

} // namespace Preferences
