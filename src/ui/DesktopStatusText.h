#pragma once

#include "i18n/LocalizedTextKey.h"
#include "model/HistoryStore.h"
#include "model/KeyboardShortcut.h"
#include "platform/DesktopReport.h"

#include <QString>
#include <QStringList>

#include <functional>

// What works on this desktop, in words: the clipboard Tavrel reads, the ways it can paste, how
// its shortcut is bound and whether the history is saved. One "Label: value" line per fact.
class DesktopStatusText {
public:
    // Looks a text up in the language to write in.
    using Text = std::function<QString(LocalizedTextKey)>;

    struct Facts {
        DesktopReport desktop;
        HistoryStore::Keeping history = HistoryStore::Keeping::Saved;
        KeyboardShortcut shortcut;
    };

    DesktopStatusText(Facts facts, Text text);

    // Every fact.
    QStringList lines() const;
    // Only the facts that leave the user without something Tavrel usually does: the clipboard of
    // some applications, every way of pasting, or a shortcut that works everywhere. What the
    // history store says itself is left to it.
    QStringList unusualLines() const;

private:
    QString line(LocalizedTextKey label, const QString& value) const;
    QString clipboardLine() const;
    // Only where Wayland applications run.
    bool hasWaylandLine() const;
    QString waylandLine() const;
    QString pasteLine() const;
    bool canPaste() const;
    QString shortcutLine() const;
    QString historyLine() const;

    Facts m_facts;
    Text m_text;
};
