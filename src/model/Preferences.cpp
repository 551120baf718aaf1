#include "model/Preferences.h"

#include "model/DefaultsStore.h"

#include <algorithm>

Preferences::Preferences(const DefaultsStore& defaults)
    : m_defaults(defaults) {
}

int Preferences::historyCapacity() const {
    const qint64 stored = m_defaults.integerForKey(historyCapacityKey);
    const bool isChoice = std::find(std::begin(capacityChoices), std::end(capacityChoices), stored) !=
                          std::end(capacityChoices);
    return isChoice ? int(stored) : defaultHistoryCapacity;
}

bool Preferences::autoPasteEnabled() const {
    return !m_defaults.hasObject(autoPasteEnabledKey) || m_defaults.boolForKey(autoPasteEnabledKey);
}
