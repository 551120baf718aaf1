#include "platform/KeyCodes.h"

#include <QtGlobal>

#include <array>
#include <utility>

namespace {

// One row per key position: the macOS virtual key code, then the evdev code. Codes 52, 66, 68, 70,
// 77, 108 and 112 are unassigned on macOS, and 63 (fn) never reaches the X server.
constexpr std::array<std::pair<quint32, quint32>, 119> keyTable = {{
    {0, 30},    // A
    {1, 31},    // S
    {2, 32},    // D
    {3, 33},    // F
    {4, 35},    // H
    {5, 34},    // G
    {6, 44},    // Z
    {7, 45},    // X
    {8, 46},    // C
    {9, 47},    // V
    {10, 86},   // ISO Section (§, ISO only)
    {11, 48},   // B
    {12, 16},   // Q
    {13, 17},   // W
    {14, 18},   // E
    {15, 19},   // R
    {16, 21},   // Y
    {17, 20},   // T
    {18, 2},    // 1
    {19, 3},    // 2
    {20, 4},    // 3
    {21, 5},    // 4
    {22, 7},    // 6
    {23, 6},    // 5
    {24, 13},   // Equal
    {25, 10},   // 9
    {26, 8},    // 7
    {27, 12},   // Minus
    {28, 9},    // 8
    {29, 11},   // 0
    {30, 27},   // RightBracket
    {31, 24},   // O
    {32, 22},   // U
    {33, 26},   // LeftBracket
    {34, 23},   // I
    {35, 25},   // P
    {36, 28},   // Return
    {37, 38},   // L
    {38, 36},   // J
    {39, 40},   // Quote
    {40, 37},   // K
    {41, 39},   // Semicolon
    {42, 43},   // Backslash
    {43, 51},   // Comma
    {44, 53},   // Slash
    {45, 49},   // N
    {46, 50},   // M
    {47, 52},   // Period
    {48, 15},   // Tab
    {49, 57},   // Space
    {50, 41},   // Grave
    {51, 14},   // Delete (Backspace)
    {53, 1},    // Escape
    {54, 126},  // RightCommand
    {55, 125},  // Command
    {56, 42},   // Shift
    {57, 58},   // CapsLock
    {58, 56},   // Option
    {59, 29},   // Control
    {60, 54},   // RightShift
    {61, 100},  // RightOption
    {62, 97},   // RightControl
    {64, 187},  // F17
    {65, 83},   // Keypad Decimal
    {67, 55},   // Keypad Multiply
    {69, 78},   // Keypad Plus
    {71, 69},   // Keypad Clear
    {72, 115},  // VolumeUp
    {73, 114},  // VolumeDown
    {74, 113},  // Mute
    {75, 98},   // Keypad Divide
    {76, 96},   // Keypad Enter
    {78, 74},   // Keypad Minus
    {79, 188},  // F18
    {80, 189},  // F19
    {81, 117},  // Keypad Equals
    {82, 82},   // Keypad 0
    {83, 79},   // Keypad 1
    {84, 80},   // Keypad 2
    {85, 81},   // Keypad 3
    {86, 75},   // Keypad 4
    {87, 76},   // Keypad 5
    {88, 77},   // Keypad 6
    {89, 71},   // Keypad 7
    {90, 190},  // F20
    {91, 72},   // Keypad 8
    {92, 73},   // Keypad 9
    {93, 124},  // JIS Yen
    {94, 89},   // JIS Underscore (Ro)
    {95, 95},   // JIS Keypad Comma
    {96, 63},   // F5
    {97, 64},   // F6
    {98, 65},   // F7
    {99, 61},   // F3
    {100, 66},  // F8
    {101, 67},  // F9
    {102, 123}, // JIS Eisu
    {103, 87},  // F11
    {104, 122}, // JIS Kana
    {105, 183}, // F13
    {106, 186}, // F16
    {107, 184}, // F14
    {109, 68},  // F10
    {110, 127}, // ContextualMenu
    {111, 88},  // F12
    {113, 185}, // F15
    {114, 110}, // Help (Insert position)
    {115, 102}, // Home
    {116, 104}, // PageUp
    {117, 111}, // ForwardDelete
    {118, 62},  // F4
    {119, 107}, // End
    {120, 60},  // F2
    {121, 109}, // PageDown
    {122, 59},  // F1
    {123, 105}, // LeftArrow
    {124, 106}, // RightArrow
    {125, 108}, // DownArrow
    {126, 103}, // UpArrow
}};

// The X server numbers its keys from 8 upwards, one above the other per evdev code.
constexpr quint32 xkbKeycodeOffset = 8;

} // namespace

namespace KeyCodes {

std::optional<quint32> evdevFromMac(quint32 macKeyCode) {
    for (const auto& [mac, evdev] : keyTable) {
        if (mac == macKeyCode)
            return evdev;
    }
    return std::nullopt;
}

std::optional<quint32> macFromEvdev(quint32 evdevCode) {
    for (const auto& [mac, evdev] : keyTable) {
        if (evdev == evdevCode)
            return mac;
    }
    return std::nullopt;
}

std::optional<quint32> macFromXkbKeycode(quint32 xkbKeycode) {
    if (xkbKeycode < xkbKeycodeOffset)
        return std::nullopt;
    return macFromEvdev(xkbKeycode - xkbKeycodeOffset);
}

} // namespace KeyCodes
