#pragma once

#include "i18n/AppLanguage.h"
#include "i18n/LocalizedTextKey.h"

#include <QString>
#include <QStringList>

#include <functional>

class DefaultsStore;
struct KeyboardShortcut;

// Resolves the interface language from the stored choice and the system's preferred languages,
// and looks texts up in it. Nothing is cached: every call reads the store and the system again.
class Localizer {
public:
    using PreferredLanguages = std::function<QStringList()>;

    explicit Localizer(DefaultsStore& defaults, PreferredLanguages preferredLanguages = &systemPreferredLanguages);

    // The desktop's preferred languages as tags with "-" (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    static QStringList systemPreferredLanguages();

    // The part of the first preferred language before its first "-"; "en" when there is none.
    QString preferredLanguageCode() const;

    // The stored choice; system when nothing usable is stored.
    AppLanguage language() const;
    void setLanguage(AppLanguage language);

    // The language in effect; never system.
    AppLanguage resolvedLanguage() const;

    QString localized(LocalizedTextKey key) const;
    QString displayName(AppLanguage language) const;

    // "Tavrel Settings" and its translations.
    QString preferencesWindowTitle() const;
    // "Global Shortcut: Shift-Super-V" and its translations.
    QString shortcutItemTitle(const KeyboardShortcut& shortcut) const;

private:
    DefaultsStore& m_defaults;
    PreferredLanguages m_preferredLanguages;
};
