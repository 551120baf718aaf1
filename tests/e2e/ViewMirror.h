#pragma once

#include "app/ShortcutController.h"
#include "i18n/Localizer.h"
#include "model/ClipboardEntry.h"
#include "model/DefaultsStore.h"
#include "model/HistoryStore.h"
#include "platform/fake/FakeEventLog.h"
#include "platform/fake/FakeHotKeyService.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

// Tavrel's own menu and preferences window, built in this process without being shown, under the
// same style, fonts and language as the running program. Where their parts lie here is where a
// user finds them on the screen; the menu's size is compared with the real one first.
class ViewMirror {
public:
    struct MenuLayout {
        QSize size;
        // Relative to the menu's top-left corner.
        QRect preferencesItem;
        // The history rows, newest first.
        QList<QRect> historyRows;
    };

    ViewMirror();

    MenuLayout menu(const QList<ClipboardEntry>& entries, bool isProcessTrusted);
    // Relative to the window's top-left corner, inside any frame.
    QRect shortcutRecorder();

private:
    QTemporaryDir m_folder;
    DefaultsStore m_defaults;
    Localizer m_localizer;
    HistoryStore m_store;
    FakeEventLog m_log;
    FakeHotKeyService m_hotKeys;
    ShortcutController m_shortcutController;
};
