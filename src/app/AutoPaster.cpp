#include "app/AutoPaster.h"

#include "platform/Beeper.h"
#include "platform/PasteKeystroke.h"
#include "platform/RunningApplication.h"

#include <QThread>

AutoPaster::AutoPaster(Accessibility& accessibility, PasteKeystroke& pasteKeystroke, Beeper& beeper,
                       Wait wait)
    : m_accessibility(accessibility)
    , m_pasteKeystroke(pasteKeystroke)
    , m_beeper(beeper)
    , m_wait(std::move(wait)) {
}

void AutoPaster::blockingWait(std::chrono::milliseconds duration) {
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

void AutoPaster::paste(const std::shared_ptr<RunningApplication>& target, const QString& text) {
    if (!m_accessibility.isProcessTrusted()) {
        m_beeper.beep();
        return;
    }
    if (target)
        target->activate();
    // The target needs a moment to take the focus back before anything is typed into it.
    m_wait(activationWait);
    if (insertThroughAccessibility(text))
        return;
    if (m_pasteKeystroke.runPasteScript(target))
        return;
    m_pasteKeystroke.postPasteKeystroke();
}

std::optional<QString> AutoPaster::replacingRange(const QString& value, TextRange range,
                                                  const QString& text) {
    const qsizetype size = value.size();
    if (range.location < 0 || range.length < 0 || range.location > size ||
        range.length > size - range.location)
        return std::nullopt;
    return value.first(range.location) + text + value.sliced(range.location + range.length);
}

bool AutoPaster::insertThroughAccessibility(const QString& text) {
    const std::unique_ptr<AccessibleElement> element = m_accessibility.focusedElement();
    if (!element)
        return false;
    return element->setSelectedText(text) || replaceSelectionInValue(*element, text);
}

bool AutoPaster::replaceSelectionInValue(AccessibleElement& element, const QString& text) {
    const std::optional<TextRange> range = element.selectedTextRange();
    const std::optional<QString> value = element.value();
    if (!range || !value)
        return false;
    const std::optional<QString> newValue = replacingRange(*value, *range, text);
    if (!newValue || !element.setValue(*newValue))
        return false;
    // Puts the caret right behind the inserted text; a field that refuses keeps its own caret.
    element.setSelectedTextRange({range->location + text.size(), 0});
    return true;
}
