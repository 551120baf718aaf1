#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The interface language choice; the raw values are what the settings file stores.
enum class AppLanguage { system, english, simplifiedChinese, german, japanese, french };

namespace AppLanguages {

// Every choice, in the order every language list shows them.
inline constexpr std::array<AppLanguage, 6> allCases = {
    AppLanguage::system, AppLanguage::english,  AppLanguage::simplifiedChinese,
    AppLanguage::german, AppLanguage::japanese, AppLanguage::french};

QString rawValue(AppLanguage language);
// Exact, case-sensitive match of the whole text; no value otherwise.
std::optional<AppLanguage> fromRawValue(QStringView rawValue);
// Each language's own name; "System" reads "跟随系统" when the system's first language is "zh".
QString displayName(AppLanguage language, QStringView preferredLanguageCode);

} // namespace AppLanguages
