#pragma once

#include <QString>

// One history item: the text exactly as copied and when it was last recorded.
struct ClipboardEntry {
    QString text;
    // Seconds since 2001-01-01 00:00:00 UTC, the history file's time base.
    double createdAt = 0;

    // Unix time minus this offset gives the history file's time base.
    static constexpr double referenceDateUnixOffset = 978307200.0;

    // The current time in the history file's time base, to the microsecond.
    static double currentTime();

    // Texts compare under canonical equivalence; times exactly.
    friend bool operator==(const ClipboardEntry& a, const ClipboardEntry& b);
};
