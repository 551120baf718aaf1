/*
 * Builds the four settings rows by pairing a key and default with plain functions that decode,
 * encode and title the value. Setting::read calls a decoder only once the key is known to exist,
 * so a decoder judges what is stored, not whether it is. It answers with a value or a
 * SettingFault, which valueIn reports and replaces with the default. Encoders check nothing: a
 * value outside the rules is written as given and passed over when read.
 */
#include "model/Preferences.h"

#include <algorithm>

namespace {

Setting<int>::Reading decodeCapacity(const DefaultsStore& store, const QString& key) {
    const qint64 stored = store.integerForKey(key);
    // Compared in 64 bits, before narrowing: 4294967306 cast to int first would typically become
    // 10 and pass as a valid choice.
    if (std::find(Preferences::capacityChoices.begin(), Preferences::capacityChoices.end(), stored) ==
        Preferences::capacityChoices.end())
        return SettingFault{"is not 10, 25, 50 or 100"};
    return int(stored);
}

void encodeCapacity(DefaultsStore& store, const QString& key, const int& capacity) {
    store.setInteger(capacity, key);
}

QString capacityTitle(const int& capacity) {
    return QString::number(capacity);
}

// Never yields a fault: whatever boolForKey answers is taken as the flag.
Setting<bool>::Reading decodeFlag(const DefaultsStore& store, const QString& key) {
    return store.boolForKey(key);
}

void encodeFlag(DefaultsStore& store, const QString& key, const bool& flag) {
    store.setBool(flag, key);
}

QString flagTitle(const bool& flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

Setting<AppLanguage>::Reading decodeLanguage(const DefaultsStore& store, const QString& key) {
    const std::optional<QString> stored = store.stringForKey(key);
    if (!stored)
        return SettingFault{"holds data, not a language"};
    const std::optional<AppLanguage> language = AppLanguages::fromRawValue(*stored);
    // An unknown raw value is a fault rather than a silent AppLanguage::system, so valueIn can
    // report it.
    if (!language)
        return SettingFault{"names no language Tavrel knows"};
    return *language;
}

void encodeLanguage(DefaultsStore& store, const QString& key, const AppLanguage& language) {
    store.setString(AppLanguages::rawValue(language), key);
}

QString languageTitle(const AppLanguage& language) {
    return AppLanguages::rawValue(language);
}

Setting<KeyboardShortcut>::Reading decodeShortcut(const DefaultsStore& store, const QString& key) {
    const std::optional<QByteArray> stored = store.dataForKey(key);
    if (!stored)
        return SettingFault{"holds text, not a recorded shortcut"};
    const std::optional<KeyboardShortcut> decoded = KeyboardShortcut::decoded(*stored);
    if (!decoded)
        return SettingFault{"does not decode"};
    // The recorder refuses such a key; one written into the file by hand is refused the same way.
    if (!KeyboardShortcut::hasRequiredModifier(decoded->carbonModifiers))
        return SettingFault{"has neither Super, Alt nor Control"};
    return *decoded;
}

void encodeShortcut(DefaultsStore& store, const QString& key, const KeyboardShortcut& shortcut) {
    store.setData(shortcut.encoded(), key);
}

QString shortcutTitle(const KeyboardShortcut& shortcut) {
    return shortcut.title();
}

} // namespace

namespace Preferences {

// The default does not pass through decodeCapacity: a new one must be kept among capacityChoices
// by hand.
const Setting<int> historyCapacity{QStringLiteral("historyCapacity"), 50, decodeCapacity, encodeCapacity,
                                   capacityTitle};
const Setting<bool> autoPasteEnabled{QStringLiteral("autoPasteEnabled"), true, decodeFlag, encodeFlag,
                                     flagTitle};
const Setting<AppLanguage> appLanguage{QStringLiteral("appLanguage"), AppLanguage::system, decodeLanguage,
                                       encodeLanguage, languageTitle};
// The default comes from a call made while globals are initialized, so another file's static
// initializers may run before this row is ready.
const Setting<KeyboardShortcut> keyboardShortcut{QStringLiteral("keyboardShortcut"),
                                                 KeyboardShortcut::defaultShortcut(), decodeShortcut,
                                                 encodeShortcut, shortcutTitle};

} // namespace Preferences
