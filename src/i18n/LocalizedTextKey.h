#pragma once

// One key per user-visible text that exists in every interface language.
enum class LocalizedTextKey {
    untitled,
    copyLabel,
    pasteLabel,
    deleteLabel,
    emptyHistory,
    pressShortcut,
    settingsTitle,
    autoPasteOption,
    globalShortcutLabel,
    historyCapacityLabel,
    languageLabel,
    autoPasteGranted,
    enableAutoPastePermission,
    preferencesItem,
    clearHistoryItem,
    aboutItem,
    quitItem,
    shortcutInUse,
    shortcutNeedsDesktopBinding,
    noMatches,
    popupKeysHint,
};
