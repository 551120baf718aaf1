#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Modifier bits in the Carbon encoding, which the settings file keeps on every platform.
namespace CarbonModifier {
constexpr quint32 cmdKey = 0x0100;
constexpr quint32 shiftKey = 0x0200;
constexpr quint32 optionKey = 0x0800;
constexpr quint32 controlKey = 0x1000;
} // namespace CarbonModifier

// The global shortcut: a key position (macOS virtual key code), Carbon modifiers and the text
// shown for the key.
struct KeyboardShortcut {
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString keyEquivalent;

    // Shift-Super-V.
    static KeyboardShortcut defaultShortcut();

    // Command (Super), Option (Alt) or Control: at least one of them makes a shortcut. A key with Shift
    // alone, or with nothing, would be taken away from every application.
    static constexpr quint32 requiredModifiers =
        CarbonModifier::cmdKey | CarbonModifier::optionKey | CarbonModifier::controlKey;
    static bool hasRequiredModifier(quint32 carbonModifiers) { return carbonModifiers & requiredModifiers; }

    // Modifier words in a fixed order, then the upper-cased key text, joined by "-".
    QString title() const;

    // Compact JSON: {"keyCode":9,"carbonModifiers":768,"keyEquivalent":"V"}.
    QByteArray encoded() const;
    // No value unless the bytes are one JSON object and nothing else, all three members are
    // present, the numbers are whole and within 32 bits, and the key text is a string.
    static std::optional<KeyboardShortcut> decoded(QByteArrayView json);

    // The key texts compare under canonical equivalence.
    friend bool operator==(const KeyboardShortcut& a, const KeyboardShortcut& b);
};
