/*
 * Maps each language choice to the text stored for it and the name shown for it, both kept in one
 * constexpr table. The enum value is the index into that table, and a compile-time check ties the
 * two together, so a lookup by language needs no search. Going back from text to language walks
 * the rows, and text that matches none gives no value.
 */
#include "model/AppLanguage.h"

namespace {

struct LanguageRow {
    AppLanguage language;
    QStringView rawValue;
    QStringView displayName;
};

// Each language is named in itself, so the names never follow the interface language.
constexpr std::array<LanguageRow, AppLanguages::allCases.size()> languageRows = {{
    {AppLanguage::system, u"system", u"System"},
    {AppLanguage::english, u"english", u"English"},
    {AppLanguage::simplifiedChinese, u"simplifiedChinese", u"简体中文"},
    {AppLanguage::german, u"german", u"Deutsch"},
    {AppLanguage::japanese, u"japanese", u"日本語"},
    {AppLanguage::french, u"french", u"Français"},
}};

// rowFor() indexes by the enum's number without looking at the language field, so both must agree:
// german is 3 and has to sit in row 3.
constexpr bool rowsFollowDeclarationOrder() {
    for (std::size_t index = 0; index < languageRows.size(); ++index) {
        if (languageRows[index].language != AppLanguages::allCases[index] ||
            static_cast<std::size_t>(languageRows[index].language) != index)
            return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder(), "one row per language, in declaration order");

const LanguageRow& rowFor(AppLanguage language) {
    return languageRows[static_cast<std::size_t>(language)];
}

} // namespace

namespace AppLanguages {

QString rawValue(AppLanguage language) {
    return rowFor(language).rawValue.toString();
}

std::optional<AppLanguage> fromRawValue(QStringView rawValue) {
    for (const LanguageRow& row : languageRows) {
        if (row.rawValue == rawValue)
            return row.language;
    }
    return std::nullopt;
}

QString displayName(AppLanguage language, QStringView preferredLanguageCode) {
    // A Chinese system names the choice to follow it in Chinese, whatever the interface shows.
    if (language == AppLanguage::system && preferredLanguageCode == u"zh")
        return QStringLiteral("跟随系统");
    return rowFor(language).displayName.toString();
}

} // namespace AppLanguages
