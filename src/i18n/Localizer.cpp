#include "i18n/Localizer.h"

#include "model/AppName.h"
#include "model/DefaultsStore.h"
#include "model/KeyboardShortcut.h"
#include "model/Preferences.h"

#include <QLocale>

#include <array>
#include <utility>

namespace {

enum Column {
    englishColumn,
    simplifiedChineseColumn,
    germanColumn,
    japaneseColumn,
    frenchColumn,
    columnCount
};

struct TextRow {
    LocalizedTextKey key;
    std::array<QStringView, columnCount> texts;
};

// Where the application's name goes in the composite texts; no other cell contains it.
constexpr QLatin1StringView namePlaceholder("%1");

constexpr std::array textRows = {
    TextRow{LocalizedTextKey::untitled,
            {u"Untitled", u"未命名", u"Ohne Titel", u"名称未設定", u"Sans titre"}},
    TextRow{LocalizedTextKey::copyLabel, {u"Copy", u"复制", u"Kopieren", u"コピー", u"Copier"}},
    TextRow{LocalizedTextKey::pasteLabel, {u"Paste", u"粘贴", u"Einfügen", u"貼り付け", u"Coller"}},
    TextRow{LocalizedTextKey::deleteLabel, {u"Delete", u"删除", u"Löschen", u"削除", u"Supprimer"}},
    TextRow{LocalizedTextKey::emptyHistory,
            {u"No clipboard history yet", u"还没有剪贴板历史", u"Noch kein Zwischenablageverlauf",
             u"クリップボード履歴はまだありません", u"Aucun historique du presse-papiers"}},
    TextRow{LocalizedTextKey::pressShortcut,
            {u"Press shortcut...", u"请按快捷键...", u"Tastenkürzel drücken...",
             u"ショートカットを押してください...", u"Appuyez sur le raccourci..."}},
    TextRow{LocalizedTextKey::settingsTitle, {u"Settings", u"设置", u"Einstellungen", u"設定", u"Réglages"}},
    TextRow{LocalizedTextKey::autoPasteOption,
            {u"Paste automatically after choosing an item", u"选择条目后自动粘贴",
             u"Nach Auswahl automatisch einfügen", u"項目を選択したら自動で貼り付ける",
             u"Coller automatiquement après sélection"}},
    TextRow{LocalizedTextKey::globalShortcutLabel,
            {u"Global Shortcut", u"全局快捷键", u"Globales Tastenkürzel", u"グローバルショートカット",
             u"Raccourci global"}},
    TextRow{
        LocalizedTextKey::historyCapacityLabel,
        {u"History Capacity", u"历史容量", u"Verlaufskapazität", u"履歴件数", u"Capacité de l’historique"}},
    TextRow{LocalizedTextKey::languageLabel, {u"Language", u"语言", u"Sprache", u"言語", u"Langue"}},
    TextRow{LocalizedTextKey::autoPasteGranted,
            {u"Auto Paste Enabled", u"自动粘贴已启用", u"Automatisches Einfügen aktiviert",
             u"自動貼り付け有効", u"Collage automatique activé"}},
    TextRow{LocalizedTextKey::enableAutoPastePermission,
            {u"Enable Auto Paste Permission...", u"开启自动粘贴权限...",
             u"Berechtigung für automatisches Einfügen aktivieren...", u"自動貼り付け権限を有効にする...",
             u"Activer l’autorisation de collage..."}},
    TextRow{LocalizedTextKey::preferencesItem,
            {u"Preferences...", u"设置...", u"Einstellungen...", u"設定...", u"Préférences..."}},
    TextRow{LocalizedTextKey::clearHistoryItem,
            {u"Clear History", u"清空历史", u"Verlauf löschen", u"履歴を消去", u"Effacer l’historique"}},
    TextRow{LocalizedTextKey::aboutItem,
            {u"About %1", u"关于 %1", u"Über %1", u"%1 について", u"À propos de %1"}},
    TextRow{LocalizedTextKey::quitItem, {u"Quit %1", u"退出 %1", u"%1 beenden", u"%1 を終了", u"Quitter %1"}},
    TextRow{LocalizedTextKey::shortcutInUse,
            {u"In use by another program; pick another", u"已被其他程序占用，请换一个",
             u"Von einem anderen Programm belegt; bitte ein anderes wählen",
             u"他のプログラムが使用中です。別の組み合わせを選んでください",
             u"Utilisé par un autre programme ; choisissez-en un autre"}},
    TextRow{LocalizedTextKey::shortcutNeedsDesktopBinding,
            {u"This desktop does not pass the shortcut on everywhere: bind it in the desktop’s keyboard "
             u"settings to the command tavrel --show",
             u"此桌面不会在所有程序中转发该快捷键：请在桌面的键盘设置中将其绑定到命令 tavrel --show",
             u"Dieser Desktop gibt das Kürzel nicht überall weiter: Belegen Sie es in den "
             u"Tastatureinstellungen des Desktops mit dem Befehl tavrel --show",
             u"このデスクトップはショートカットをすべてのアプリに渡しません。デスクトップのキーボード設定で"
             u"コマンド tavrel --show に割り当ててください",
             u"Ce bureau ne transmet pas le raccourci partout : associez-le à la commande tavrel --show "
             u"dans les réglages clavier du bureau"}},
    TextRow{
        LocalizedTextKey::noMatches,
        {u"No matches", u"没有匹配的条目", u"Keine Treffer", u"一致する項目はありません", u"Aucun résultat"}},
    TextRow{LocalizedTextKey::popupKeysHint,
            {u"Type to filter · ↑↓ choose · Enter pastes · Ctrl+Enter copies · Delete deletes · Esc closes",
             u"输入以筛选 · ↑↓ 选择 · Enter 粘贴 · Ctrl+Enter 复制 · Delete 删除 · Esc 关闭",
             u"Tippen filtert · ↑↓ wählen · Enter fügt ein · Strg+Enter kopiert · Entf löscht · Esc schließt",
             u"入力で絞り込み · ↑↓ で選択 · Enter で貼り付け · Ctrl+Enter でコピー · Delete で削除 · Esc "
             u"で閉じる",
             u"Tapez pour filtrer · ↑↓ choisir · Entrée colle · Ctrl+Entrée copie · Suppr supprime · Échap "
             u"ferme"}},
};

constexpr bool rowsFollowKeyOrder() {
    for (std::size_t index = 0; index < textRows.size(); ++index) {
        if (static_cast<std::size_t>(textRows[index].key) != index)
            return false;
    }
    return true;
}
static_assert(rowsFollowKeyOrder(), "one row per key, in declaration order");
static_assert(static_cast<std::size_t>(LocalizedTextKey::popupKeysHint) + 1 == textRows.size(),
              "every key has a row");

// The table has no column for system; resolution never yields it, and it reads as English.
Column columnFor(AppLanguage language) {
    switch (language) {
    case AppLanguage::simplifiedChinese:
        return simplifiedChineseColumn;
    case AppLanguage::german:
        return germanColumn;
    case AppLanguage::japanese:
        return japaneseColumn;
    case AppLanguage::french:
        return frenchColumn;
    case AppLanguage::system:
    case AppLanguage::english:
        break;
    }
    return englishColumn;
}

// Matched exactly and case-sensitively, so zh_CN or ZH fall through to English.
constexpr std::array<std::pair<QStringView, AppLanguage>, 4> systemLanguageCodes = {{
    {u"zh", AppLanguage::simplifiedChinese},
    {u"de", AppLanguage::german},
    {u"ja", AppLanguage::japanese},
    {u"fr", AppLanguage::french},
}};

} // namespace

Localizer::Localizer(DefaultsStore& defaults, PreferredLanguages preferredLanguages)
    : m_defaults(defaults)
    , m_preferredLanguages(std::move(preferredLanguages)) {
    reload();
}

QStringList Localizer::systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

QString Localizer::preferredLanguageCode() const {
    const QStringList languages = m_preferredLanguages();
    if (languages.isEmpty())
        return QStringLiteral("en");
    const QStringList pieces = languages.first().split(u'-', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("en") : pieces.first();
}

void Localizer::reload() {
    m_language = Preferences::appLanguage.valueIn(m_defaults);
    m_resolvedLanguage = resolve(m_language);
}

void Localizer::setLanguage(AppLanguage language) {
    Preferences::appLanguage.storeIn(m_defaults, language);
    m_language = language;
    m_resolvedLanguage = resolve(language);
}

AppLanguage Localizer::resolve(AppLanguage chosen) const {
    if (chosen != AppLanguage::system)
        return chosen;
    const QString code = preferredLanguageCode();
    for (const auto& [systemCode, systemLanguage] : systemLanguageCodes) {
        if (code == systemCode)
            return systemLanguage;
    }
    return AppLanguage::english;
}

QString Localizer::localized(LocalizedTextKey key) const {
    const TextRow& row = textRows[static_cast<std::size_t>(key)];
    return row.texts[columnFor(resolvedLanguage())].toString().replace(namePlaceholder, appName);
}

QString Localizer::displayName(AppLanguage language) const {
    return AppLanguages::displayName(language, preferredLanguageCode());
}

QString Localizer::preferencesWindowTitle() const {
    return appName + u' ' + localized(LocalizedTextKey::settingsTitle);
}

QString Localizer::shortcutItemTitle(const KeyboardShortcut& shortcut) const {
    return localized(LocalizedTextKey::globalShortcutLabel) + QStringLiteral(": ") + shortcut.title();
}
