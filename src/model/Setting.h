#pragma once

#include "model/DefaultsStore.h"

#include <QString>

#include <variant>

// Why a stored value is passed over for the default.
struct SettingFault {
    const char* reason;
};

// One row of the settings table: the key in the file, the default, and the rules that read a
// stored value, write one and name one. Every reader and writer of a setting goes through its row.
template <typename Value> struct Setting {
    using Reading = std::variant<Value, SettingFault>;

    QString key;
    Value defaultValue;
    // What the value stored under the key stands for, or why it is passed over.
    Reading (*decode)(const DefaultsStore& store, const QString& key);
    void (*encode)(DefaultsStore& store, const QString& key, const Value& value);
    QString (*title)(const Value& value);

    // The default while nothing is stored.
    Reading read(const DefaultsStore& store) const {
        return store.hasObject(key) ? decode(store, key) : Reading(defaultValue);
    }

    // The stored value, or the default when nothing stands there; a value passed over is named
    // once on stderr and left as it is in the file.
    Value valueIn(const DefaultsStore& store) const {
        const Reading reading = read(store);
        if (const auto* fault = std::get_if<SettingFault>(&reading)) {
            store.tellPassedOver(key, fault->reason, title(defaultValue));
            return defaultValue;
        }
        return std::get<Value>(reading);
    }

    void storeIn(DefaultsStore& store, const Value& value) const { encode(store, key, value); }
};
