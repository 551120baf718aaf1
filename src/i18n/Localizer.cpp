/*
 * Turns a text key into the wording of the language in use. The texts sit in a compile-time table,
 * one row per key and one column per language, and static assertions guard its order so that a
 * key's number can serve directly as the row index. The language is kept both as the user chose it
 * and as resolved, where "system" has become a real language through the list of preferred
 * languages. That resolution happens in reload() and setLanguage(), not at each lookup, so a
 * change in the system's list needs a reload() to show.
 */
#include "i18n/Localizer.h"

#include "model/AppName.h"
#include "model/DefaultsStore.h"
#include "model/KeyboardShortcut.h"
#include "model/Preferences.h"

#include <QLocale>

#include <array>
#include <utility>

namespace {

// The values index TextRow::texts, so their order must be the order of the texts in each row. A
// new language needs a column before columnCount, a text at that position in each row, a case in
// columnFor() and, to be found from the system's list, an entry in systemLanguageCodes.
enum Column {
    englishColumn,
    simplifiedChineseColumn,
    germanColumn,
    japaneseColumn,
    frenchColumn,
    // Stays last: counting from 0, its value is the number of columns before it, here 5.
    columnCount
};

// A row holds views of string literals, which live as long as the program, so the table owns no
// memory and no view can dangle.
struct TextRow {
    // Not used by the lookup, which goes by position; it is there for rowsFollowKeyOrder() to
    // compare with the row's index.
    LocalizedTextKey key;
    // A row with too few texts still compiles: the remaining views are empty and the user would
    // see a blank text in those languages.
    std::array<QStringView, columnCount> texts;
};

// Where the application's name goes in the composite texts; no other cell contains it.
constexpr QLatin1StringView namePlaceholder("%1");

// The size is deduced from the rows, which lets the assertions below compare it with the number of
// keys. A new row must go to the same position as its key has in the enumeration.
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
             u"Wird bereits von einem anderen Programm verwendet – bitte ein anderes wählen",
             u"他のプログラムが使用中です。別の組み合わせを選んでください",
             u"Utilisé par un autre programme ; choisissez-en un autre"}},
    TextRow{LocalizedTextKey::shortcutNeedsDesktopBinding,
            {u"This desktop does not pass the shortcut on everywhere: bind it in the desktop’s keyboard "
             u"settings to the command tavrel --show",
             u"此桌面不会在所有程序中转发该快捷键：请在桌面的键盘设置中将其绑定到命令 tavrel --show",
             u"Dieser Desktop gibt das Tastenkürzel nicht überall weiter: Weisen Sie es in den "
             u"Tastatureinstellungen des Desktops dem Befehl tavrel --show zu",
             u"このデスクトップはショートカットをすべてのアプリに渡しません。デスクトップのキーボード設定で"
             u"コマンド tavrel --show に割り当ててください",
             u"Ce bureau ne transmet pas le raccourci partout : associez-le à la commande tavrel --show "
             u"dans les réglages clavier du bureau"}},
    TextRow{
        LocalizedTextKey::noMatches,
        {u"No matches", u"没有匹配的条目", u"Keine Treffer", u"一致する項目はありません", u"Aucun résultat"}},
    TextRow{LocalizedTextKey::typeToFilter,
            {u"Type to filter", u"输入以筛选", u"Zum Filtern tippen", u"入力して絞り込み",
             u"Tapez pour filtrer"}},
    TextRow{
        LocalizedTextKey::popupKeysHint,
        {u"Type to filter · ↑↓ selects · Enter pastes · Ctrl+Enter copies · Delete deletes · Esc closes",
         u"输入以筛选 · ↑↓ 选择 · Enter 粘贴 · Ctrl+Enter 复制 · Delete 删除 · Esc 关闭",
         u"Tippen filtert · ↑↓ wählt aus · Enter fügt ein · Strg+Enter kopiert · Entf löscht · Esc schließt",
         u"入力で絞り込み · ↑↓ で選択 · Enter で貼り付け · Ctrl+Enter でコピー · Delete で削除 · Esc "
         u"で閉じる",
         u"Tapez pour filtrer · ↑↓ sélectionne · Entrée colle · Ctrl+Entrée copie · Suppr supprime · Échap "
         u"ferme"}},
    TextRow{LocalizedTextKey::thisDesktopTitle,
            {u"This desktop", u"此桌面", u"Dieser Desktop", u"このデスクトップ", u"Ce bureau"}},
    TextRow{LocalizedTextKey::clipboardLabel,
            {u"Clipboard", u"剪贴板", u"Zwischenablage", u"クリップボード", u"Presse-papiers"}},
    TextRow{LocalizedTextKey::clipboardX11, {u"X11", u"X11", u"X11", u"X11", u"X11"}},
    TextRow{LocalizedTextKey::clipboardWaylandDataControl,
            {u"Wayland (data-control)", u"Wayland（data-control）", u"Wayland (data-control)",
             u"Wayland（data-control）", u"Wayland (data-control)"}},
    TextRow{LocalizedTextKey::clipboardXWaylandOnly,
            {u"XWayland only", u"仅 XWayland", u"nur XWayland", u"XWayland のみ", u"XWayland seulement"}},
    TextRow{LocalizedTextKey::clipboardFocusOnly,
            {u"only while a %1 window has the focus", u"仅在 %1 窗口获得焦点时",
             u"nur solange ein %1-Fenster den Fokus hat", u"%1 のウインドウにフォーカスがある間のみ",
             u"seulement quand une fenêtre de %1 a le focus"}},
    TextRow{LocalizedTextKey::waylandCopiesLabel,
            {u"Copies in Wayland applications", u"Wayland 应用中的复制", u"Kopien in Wayland-Programmen",
             u"Wayland アプリでのコピー", u"Copies dans les applications Wayland"}},
    TextRow{LocalizedTextKey::waylandCopiesSeen,
            {u"recorded", u"会被记录", u"werden erfasst", u"記録されます", u"enregistrées"}},
    TextRow{
        LocalizedTextKey::waylandCopiesUnseen,
        {u"not recorded", u"不会被记录", u"werden nicht erfasst", u"記録されません", u"non enregistrées"}},
    TextRow{LocalizedTextKey::pasteRoadsLabel,
            {u"Automatic paste", u"自动粘贴", u"Automatisches Einfügen", u"自動貼り付け",
             u"Collage automatique"}},
    TextRow{LocalizedTextKey::pasteRoadAccessibility,
            {u"accessibility", u"辅助功能", u"Barrierefreiheit", u"アクセシビリティ", u"accessibilité"}},
    TextRow{LocalizedTextKey::pasteRoadKeystroke,
            {u"keystroke", u"模拟按键", u"Tastendruck", u"キー入力", u"frappe clavier"}},
    TextRow{LocalizedTextKey::pasteRoadVirtualKeyboard,
            {u"virtual keyboard", u"虚拟键盘", u"virtuelle Tastatur", u"仮想キーボード", u"clavier virtuel"}},
    TextRow{
        LocalizedTextKey::pasteRoadPortal,
        {u"desktop portal", u"桌面门户", u"Desktop-Portal", u"デスクトップポータル", u"portail du bureau"}},
    TextRow{LocalizedTextKey::pasteRoadNotYetAllowed,
            {u"not allowed yet", u"尚未允许", u"noch nicht erlaubt", u"まだ許可されていません",
             u"pas encore autorisé"}},
    TextRow{LocalizedTextKey::noPasteRoad,
            {u"none; entries are only copied, paste them yourself", u"无；条目只会被复制，请自行粘贴",
             u"keines; Einträge werden nur kopiert, fügen Sie sie selbst ein",
             u"なし。項目はコピーされるだけなので、ご自分で貼り付けてください",
             u"aucun ; les entrées sont seulement copiées, collez-les vous-même"}},
    TextRow{
        LocalizedTextKey::shortcutOwnGrab,
        {u"%1’s own", u"由 %1 自己监听", u"von %1 selbst belegt", u"%1 が直接受け取ります", u"géré par %1"}},
    TextRow{LocalizedTextKey::shortcutBoundByDesktop,
            {u"bound by the desktop", u"由桌面绑定", u"vom Desktop belegt", u"デスクトップが割り当て",
             u"attribué par le bureau"}},
    TextRow{
        LocalizedTextKey::shortcutBindShowCommand,
        {u"none; bind tavrel --show in the desktop’s keyboard settings",
         u"无；请在桌面的键盘设置中绑定 tavrel --show",
         u"keines; weisen Sie tavrel --show in den Tastatureinstellungen des Desktops ein Tastenkürzel zu",
         u"なし。デスクトップのキーボード設定で tavrel --show に割り当ててください",
         u"aucun ; associez tavrel --show dans les réglages clavier du bureau"}},
    TextRow{LocalizedTextKey::historyLabel, {u"History", u"历史", u"Verlauf", u"履歴", u"Historique"}},
    TextRow{LocalizedTextKey::historySaved,
            {u"saved", u"已保存", u"wird gespeichert", u"保存されます", u"enregistré"}},
    TextRow{LocalizedTextKey::historyInMemoryOnly,
            {u"kept in memory only", u"仅保存在内存中", u"nur im Arbeitsspeicher", u"メモリ内のみに保持",
             u"gardé en mémoire seulement"}},
    TextRow{LocalizedTextKey::historyHeldByAnother,
            {u"another %1 saves it", u"另一个 %1 正在保存它", u"ein anderes %1 speichert ihn",
             u"別の %1 が保存しています", u"un autre %1 l’enregistre"}},
    TextRow{LocalizedTextKey::historyNotRegularFile,
            {u"history.json is not a regular file", u"history.json 不是普通文件",
             u"history.json ist keine normale Datei", u"history.json が通常のファイルではありません",
             u"history.json n’est pas un fichier ordinaire"}},
    TextRow{LocalizedTextKey::historyLinkToOtherFile,
            {u"history.json links to a file that is not a history",
             u"history.json 链接到一个不是历史记录的文件",
             u"history.json verweist auf eine Datei, die kein Verlauf ist",
             u"history.json が履歴ではないファイルへのリンクです",
             u"history.json pointe vers un fichier qui n’est pas un historique"}},
    TextRow{LocalizedTextKey::historyLockNotRegular,
            {u"history.json.lock is not a regular file of this user’s",
             u"history.json.lock 不是此用户的普通文件",
             u"history.json.lock ist keine normale Datei dieses Benutzers",
             u"history.json.lock はこのユーザーの通常のファイルではありません",
             u"history.json.lock n’est pas un fichier ordinaire de cet utilisateur"}},
    TextRow{LocalizedTextKey::historyNoFolder,
            {u"its folder cannot be made", u"无法创建其文件夹", u"sein Ordner lässt sich nicht anlegen",
             u"フォルダーを作成できません", u"son dossier ne peut pas être créé"}},
    TextRow{LocalizedTextKey::historyNotSavedItem,
            {u"History not saved: kept in memory only", u"历史未保存：仅保存在内存中",
             u"Verlauf nicht gespeichert: nur im Arbeitsspeicher",
             u"履歴は保存されません：メモリ内のみに保持",
             u"Historique non enregistré : gardé en mémoire seulement"}},
    TextRow{LocalizedTextKey::noTrayTitle,
            {u"%1 runs without a tray icon", u"%1 正在运行，但没有托盘图标",
             u"%1 läuft ohne Symbol im Infobereich", u"%1 はトレイアイコンなしで動作中です",
             u"%1 fonctionne sans icône de notification"}},
    TextRow{LocalizedTextKey::noTrayBody,
            {u"This desktop shows no tray. %1 still records your copies: open the history with tavrel --show "
             u"and the preferences with tavrel --preferences.",
             u"此桌面没有托盘。%1 仍会记录你的复制：用 tavrel --show 打开历史，用 tavrel --preferences "
             u"打开设置。",
             u"Dieser Desktop zeigt keinen Infobereich. %1 erfasst Ihre Kopien trotzdem: Öffnen Sie den "
             u"Verlauf mit tavrel --show und die Einstellungen mit tavrel --preferences.",
             u"このデスクトップにはトレイがありません。%1 はコピーを記録し続けます。履歴は tavrel "
             u"--show、設定は tavrel --preferences で開けます。",
             u"Ce bureau n’affiche pas de zone de notification. %1 enregistre toujours vos copies : ouvrez "
             u"l’historique avec tavrel --show et les préférences avec tavrel --preferences."}},
    TextRow{LocalizedTextKey::versionLabel, {u"Version", u"版本", u"Version", u"バージョン", u"Version"}},
    TextRow{LocalizedTextKey::closeButton, {u"Close", u"关闭", u"Schließen", u"閉じる", u"Fermer"}},
};

// Compares each key's number with the index of its row. With the rows of copyLabel (1) and
// pasteLabel (2) swapped, index 1 would hold key 2, the result would be false and the build would
// stop, instead of the interface showing "Paste" for "Copy".
constexpr bool rowsFollowKeyOrder() {
    for (std::size_t index = 0; index < textRows.size(); ++index) {
        // The cast is needed because a scoped enumeration does not convert to a number by itself.
        if (static_cast<std::size_t>(textRows[index].key) != index)
            return false;
    }
    return true;
}
// This covers order, gaps and duplicates among the rows present, but it cannot notice rows missing
// at the end; the next assertion does that.
static_assert(rowsFollowKeyOrder(), "one row per key, in declaration order");
// Keys count from 0, so the last key's number plus one must equal the number of rows. The last key
// is named by hand: a key added after closeButton must replace it here, or this check would still
// pass while the lookup of the new key read past the table.
static_assert(static_cast<std::size_t>(LocalizedTextKey::closeButton) + 1 == textRows.size(),
              "every key has a row");

// The table has no column for system; resolution never yields it, and it reads as English.
Column columnFor(AppLanguage language) {
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a new language without a case.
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
    // Standing after the switch, this also gives a valid column for a value outside the
    // enumeration.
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
    // Runs in the body because it needs both members: the store for the saved choice, and the
    // language list when that choice is "system". Lookups therefore work as soon as the object
    // exists.
    reload();
}

// Qt gives these names with the most preferred first and, by default, hyphens between the parts,
// which is the form preferredLanguageCode() takes apart.
QStringList Localizer::systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

// Cuts the first preferred language down to the part before its first hyphen: "zh-Hans-CN" gives
// "zh", and "de-AT" gives "de". Later entries are not looked at, so a list of "es-ES" and "fr-FR"
// gives "es", which resolve() turns into English, not French.
QString Localizer::preferredLanguageCode() const {
    // Asked for anew at each call, so the answer follows the list as it stands now.
    const QStringList languages = m_preferredLanguages();
    // first() must not be called on an empty list, so this case is settled beforehand.
    if (languages.isEmpty())
        return QStringLiteral("en");
    // Skipping empty parts means that an empty name, or one made of hyphens alone, leaves no
    // pieces at all; the next line catches that. A name with an underscore, such as "zh_CN", is
    // not split and stays whole.
    const QStringList pieces = languages.first().split(u'-', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("en") : pieces.first();
}

// Takes up the stored choice again and resolves it afresh. Call it when the stored value was
// changed by other means than setLanguage(), or when the system's languages have changed.
void Localizer::reload() {
    m_language = Preferences::appLanguage.valueIn(m_defaults);
    m_resolvedLanguage = resolve(m_language);
}

// Stores the choice and updates both fields together, so the next lookup already uses the new
// language. Nothing is announced here, and texts fetched earlier are separate strings that keep
// their old wording, so whoever shows them must fetch them again.
void Localizer::setLanguage(AppLanguage language) {
    Preferences::appLanguage.storeIn(m_defaults, language);
    // Kept as chosen, even when it is "system": the resolved language alone could not tell
    // "system" on a German desktop from German picked by hand.
    m_language = language;
    m_resolvedLanguage = resolve(language);
}

// With "system" chosen, a list starting with "fr-CA" gives the code "fr" and so French, while
// "es-ES" gives "es", which has no entry, and so English.
AppLanguage Localizer::resolve(AppLanguage chosen) const {
    // A language picked by hand wins outright, without a look at the system's list.
    if (chosen != AppLanguage::system)
        return chosen;
    const QString code = preferredLanguageCode();
    for (const auto& [systemCode, systemLanguage] : systemLanguageCodes) {
        if (code == systemCode)
            return systemLanguage;
    }
    // English has no entry in the code table because it is the fallback: "en" and an unsupported
    // code both end here.
    return AppLanguage::english;
}

QString Localizer::localized(LocalizedTextKey key) const {
    return localizedIn(resolvedLanguage(), key);
}

// Uses the language it is given, not the one in use. AppLanguage::system reads as English here
// whatever the desktop's language is, since turning it into a real one is the work of resolve().
QString Localizer::localizedIn(AppLanguage language, LocalizedTextKey key) {
    // The index is not checked at run time; it relies on the assertions on the table and on the
    // key being a declared one.
    const TextRow& row = textRows[static_cast<std::size_t>(key)];
    // toString() makes a copy, so the replacement leaves the table untouched. In German,
    // aboutItem's "Über %1" becomes "Über " and the application's name. With replace(), a text
    // without the placeholder simply passes through, where QString::arg() would print a warning.
    return row.texts[columnFor(language)].toString().replace(namePlaceholder, appName);
}

// Passes on the system's language code, not the language in use: with German chosen on a French
// desktop, the code is "fr".
QString Localizer::displayName(AppLanguage language) const {
    return AppLanguages::displayName(language, preferredLanguageCode());
}

// The name comes first in every language, followed by a space and the translated word, as in
// "Einstellungen" for German. This order is fixed here, unlike in the texts that place the name
// through %1.
QString Localizer::preferencesWindowTitle() const {
    return appName + u' ' + localized(LocalizedTextKey::settingsTitle);
}

// The colon and the space are the same in all languages; in English the result is "Global
// Shortcut: " followed by the shortcut's own title.
QString Localizer::shortcutItemTitle(const KeyboardShortcut& shortcut) const {
    return localized(LocalizedTextKey::globalShortcutLabel) + QStringLiteral(": ") + shortcut.title();
}
