/*
 * Turns a set of desktop facts into "Label: value" lines, with labels and wording taken from the
 * lookup function given at construction. Two public methods share the same private line builders:
 * one lists every fact, the other picks those worth telling the user about. The builders map an
 * enum value to a text key, look it up and join it to its label. Nothing changes after
 * construction, so the methods can be called in any order and repeatedly.
 */
#include "ui/DesktopStatusText.h"

#include <array>
#include <utility>

namespace {

using Clipboard = DesktopReport::Clipboard;
using Road = DesktopReport::Road;
using Keeping = HistoryStore::Keeping;

// Without a default case the compiler can warn when a new clipboard kind is not handled. The last
// kind leaves the switch for the shared return, so every path still yields a key.
LocalizedTextKey clipboardKey(Clipboard clipboard) {
    switch (clipboard) {
    case Clipboard::x11:
        return LocalizedTextKey::clipboardX11;
    case Clipboard::waylandDataControl:
        return LocalizedTextKey::clipboardWaylandDataControl;
    case Clipboard::xwaylandOnly:
        return LocalizedTextKey::clipboardXWaylandOnly;
    case Clipboard::focusOnly:
        break;
    }
    return LocalizedTextKey::clipboardFocusOnly;
}

// Saved is listed only to complete the switch: historyLine() asks for a reason only when the
// history is not saved.
LocalizedTextKey keepingKey(Keeping keeping) {
    switch (keeping) {
    case Keeping::HeldByAnother:
        return LocalizedTextKey::historyHeldByAnother;
    case Keeping::NotRegularFile:
        return LocalizedTextKey::historyNotRegularFile;
    case Keeping::LinkToOtherFile:
        return LocalizedTextKey::historyLinkToOtherFile;
    case Keeping::LockNotRegular:
        return LocalizedTextKey::historyLockNotRegular;
    case Keeping::NoFolder:
    case Keeping::Saved:
        break;
    }
    return LocalizedTextKey::historyNoFolder;
}

QString parenthesized(const QString& value, const QString& remark) {
    return value + QStringLiteral(" (") + remark + u')';
}

} // namespace

DesktopStatusText::DesktopStatusText(Facts facts, Text text)
    : m_facts(std::move(facts))
    , m_text(std::move(text)) {
}

// The Wayland line depends on the clipboard kind, so the list holds four or five lines.
QStringList DesktopStatusText::lines() const {
    QStringList lines{clipboardLine()};
    if (hasWaylandLine())
        lines.append(waylandLine());
    lines << pasteLine() << shortcutLine() << historyLine();
    return lines;
}

// With xwaylandOnly both the clipboard and the Wayland line appear, with focusOnly just the
// clipboard line, and with x11 or waylandDataControl neither. The list is empty when nothing is
// out of the ordinary.
QStringList DesktopStatusText::unusualLines() const {
    QStringList lines;
    const Clipboard clipboard = m_facts.desktop.clipboard;
    if (clipboard == Clipboard::xwaylandOnly || clipboard == Clipboard::focusOnly)
        lines.append(clipboardLine());
    if (hasWaylandLine() && clipboard != Clipboard::waylandDataControl)
        lines.append(waylandLine());
    if (!canPaste())
        lines.append(pasteLine());
    if (m_facts.desktop.shortcut == DesktopReport::ShortcutBinding::desktopMustBind)
        lines.append(shortcutLine());
    return lines;
}

QString DesktopStatusText::line(LocalizedTextKey label, const QString& value) const {
    return m_text(label) + QStringLiteral(": ") + value;
}

QString DesktopStatusText::clipboardLine() const {
    return line(LocalizedTextKey::clipboardLabel, m_text(clipboardKey(m_facts.desktop.clipboard)));
}

bool DesktopStatusText::hasWaylandLine() const {
    const Clipboard clipboard = m_facts.desktop.clipboard;
    return clipboard == Clipboard::waylandDataControl || clipboard == Clipboard::xwaylandOnly;
}

QString DesktopStatusText::waylandLine() const {
    return line(LocalizedTextKey::waylandCopiesLabel,
                m_text(m_facts.desktop.clipboard == Clipboard::waylandDataControl
                           ? LocalizedTextKey::waylandCopiesSeen
                           : LocalizedTextKey::waylandCopiesUnseen));
}

// Missing roads are skipped and the others keep the order of the array. With accessibility
// allowed, the portal not yet allowed and the rest missing, the value reads "A, P (remark)", where
// A and P are the looked-up names.
QString DesktopStatusText::pasteLine() const {
    const DesktopReport& desktop = m_facts.desktop;
    const std::array roads{std::pair{desktop.accessibility, LocalizedTextKey::pasteRoadAccessibility},
                           std::pair{desktop.keystroke, LocalizedTextKey::pasteRoadKeystroke},
                           std::pair{desktop.virtualKeyboard, LocalizedTextKey::pasteRoadVirtualKeyboard},
                           std::pair{desktop.portal, LocalizedTextKey::pasteRoadPortal}};
    QStringList names;
    for (const auto& [road, name] : roads) {
        if (road == Road::allowed)
            names.append(m_text(name));
        else if (road == Road::notYetAllowed)
            names.append(parenthesized(m_text(name), m_text(LocalizedTextKey::pasteRoadNotYetAllowed)));
    }
    return line(LocalizedTextKey::pasteRoadsLabel,
                names.isEmpty() ? m_text(LocalizedTextKey::noPasteRoad) : names.join(QStringLiteral(", ")));
}

// A road the user has yet to allow counts: the desktop asks at the first paste.
bool DesktopStatusText::canPaste() const {
    const DesktopReport& desktop = m_facts.desktop;
    return desktop.accessibility != Road::missing || desktop.keystroke != Road::missing ||
           desktop.virtualKeyboard != Road::missing || desktop.portal != Road::missing;
}

QString DesktopStatusText::shortcutLine() const {
    const DesktopReport& desktop = m_facts.desktop;
    QString value;
    // Each case fills the value; a binding outside these three would leave the label with nothing
    // after it.
    switch (desktop.shortcut) {
    case DesktopReport::ShortcutBinding::ownGrab:
        value = parenthesized(m_facts.shortcut.title(), m_text(LocalizedTextKey::shortcutOwnGrab));
        break;
    case DesktopReport::ShortcutBinding::portal:
        // The trigger text reported for the portal comes first, and the configured shortcut's
        // title stands in only when that text is empty.
        value =
            parenthesized(desktop.portalTrigger.isEmpty() ? m_facts.shortcut.title() : desktop.portalTrigger,
                          m_text(LocalizedTextKey::shortcutBoundByDesktop));
        break;
    case DesktopReport::ShortcutBinding::desktopMustBind:
        value = m_text(LocalizedTextKey::shortcutBindShowCommand);
        break;
    }
    return line(LocalizedTextKey::globalShortcutLabel, value);
}

// A saved history is stated alone; otherwise the line says it is in memory only, with the reason
// in parentheses.
QString DesktopStatusText::historyLine() const {
    const Keeping keeping = m_facts.history;
    return line(LocalizedTextKey::historyLabel,
                keeping == Keeping::Saved ? m_text(LocalizedTextKey::historySaved)
                                          : parenthesized(m_text(LocalizedTextKey::historyInMemoryOnly),
                                                          m_text(keepingKey(keeping))));
}
