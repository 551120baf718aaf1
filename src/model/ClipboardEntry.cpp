/*
 * Reads the system clock in whole microseconds and shifts it to the 2001 base, so Unix time
 * 978307201.5 becomes 1.5; equality compares the times before the texts.
 */
#include "model/ClipboardEntry.h"

#include "model/UnicodeText.h"

#include <chrono>

double ClipboardEntry::currentTime() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return double(sinceEpoch.count()) / 1e6 - referenceDateUnixOffset;
}

bool operator==(const ClipboardEntry& a, const ClipboardEntry& b) {
    return a.createdAt == b.createdAt && UnicodeText::canonicallyEqual(a.text, b.text);
}
