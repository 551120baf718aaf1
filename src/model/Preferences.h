#pragma once

#include <QString>

class DefaultsStore;

// Typed read access to the two plain settings; writers use the DefaultsStore directly.
class Preferences {
public:
    static inline const QString historyCapacityKey = QStringLiteral("historyCapacity");
    static inline const QString autoPasteEnabledKey = QStringLiteral("autoPasteEnabled");
    static inline const QString appLanguageKey = QStringLiteral("appLanguage");
    static inline const QString keyboardShortcutKey = QStringLiteral("keyboardShortcut");

    static constexpr int capacityChoices[] = {10, 25, 50, 100};
    static constexpr int defaultHistoryCapacity = 50;

    explicit Preferences(const DefaultsStore& defaults);

    // Always one of 10, 25, 50, 100: any other stored value reads as 50.
    int historyCapacity() const;
    // True when nothing is stored.
    bool autoPasteEnabled() const;

private:
    const DefaultsStore& m_defaults;
};
