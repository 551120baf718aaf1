#include "model/KeyboardShortcut.h"

#include <cstdint>
#include <cstdlib>

// A stored shortcut is read from a file anyone could edit: decoding must never crash, and a
// decoded shortcut must encode and decode back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto json = QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<KeyboardShortcut> shortcut = KeyboardShortcut::decoded(json);
    if (!shortcut)
        return 0;
    const std::optional<KeyboardShortcut> again = KeyboardShortcut::decoded(shortcut->encoded());
    if (!again || again->keyCode != shortcut->keyCode ||
        again->carbonModifiers != shortcut->carbonModifiers ||
        again->keyEquivalent != shortcut->keyEquivalent || again->title() != shortcut->title())
        std::abort();
    return 0;
}
