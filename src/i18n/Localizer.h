#pragma once

#include "i18n/LocalizedTextKey.h"
#include "model/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <functional>

class DefaultsStore;
struct KeyboardShortcut;

// Resolves the interface language from the stored choice and the system's preferred languages,
// and looks texts up in it. The choice is read once per reload, which the application does each
// time it rebuilds its views, so every text of one rebuild is in the same language.
class Localizer {
public:
    using PreferredLanguages = std::function<QStringList()>;

    explicit Localizer(DefaultsStore& defaults,
                       PreferredLanguages preferredLanguages = &systemPreferredLanguages);

    // The desktop's preferred languages as tags with "-" (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    static QStringList systemPreferredLanguages();

    // The part of the first preferred language before its first "-"; "en" when there is none.
    QString preferredLanguageCode() const;

    // Reads the stored choice and the system's languages again.
    void reload();

    // The stored choice at the last reload or change; system when nothing usable is stored.
    AppLanguage language() const { return m_language; }
    // Stores the choice, which applies at once.
    void setLanguage(AppLanguage language);

    // The language in effect; never system.
    AppLanguage resolvedLanguage() const { return m_resolvedLanguage; }

    QString localized(LocalizedTextKey key) const;
    // The text in a given language, for what is said in English whatever the interface language.
    static QString localizedIn(AppLanguage language, LocalizedTextKey key);
    QString displayName(AppLanguage language) const;

    // "Tavrel Settings" and its translations.
    QString preferencesWindowTitle() const;
    // "Global Shortcut: Shift-Super-V" and its translations.
    QString shortcutItemTitle(const KeyboardShortcut& shortcut) const;

private:
    AppLanguage resolve(AppLanguage chosen) const;

    DefaultsStore& m_defaults;
    PreferredLanguages m_preferredLanguages;
    AppLanguage m_language = AppLanguage::system;
    AppLanguage m_resolvedLanguage = AppLanguage::english;
};
