#include "i18n/ShortcutKeyNames.h"

#include "i18n/Localizer.h"

#include <cstring>

ShortcutKeyNames::ShortcutKeyNames(const Localizer& localizer)
    : m_localizer(localizer) {
}

QString ShortcutKeyNames::translate(const char* context, const char* sourceText, const char*, int) const {
    // Shift, Alt and Meta keep their names; only German keyboards print Control differently.
    const bool control = std::strcmp(context, "QShortcut") == 0 && std::strcmp(sourceText, "Ctrl") == 0;
    if (control && m_localizer.resolvedLanguage() == AppLanguage::german)
        return QStringLiteral("Strg");
    return QString();
}
