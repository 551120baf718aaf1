#include "app/AutoPaster.h"

#include "platform/Beeper.h"
#include "platform/PasteKeystroke.h"
#include "platform/RunningApplication.h"

#include <QPointer>
#include <QTimer>

AutoPaster::AutoPaster(Accessibility& accessibility, PasteKeystroke& pasteKeystroke, Beeper& beeper,
                       Delay delay, QObject* parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_pasteKeystroke(pasteKeystroke)
    , m_beeper(beeper)
    , m_delay(std::move(delay)) {
}

void AutoPaster::timerDelay(std::chrono::milliseconds duration, std::function<void()> work) {
    QTimer::singleShot(duration, std::move(work));
}

void AutoPaster::paste(const std::shared_ptr<RunningApplication>& target, const QString& text) {
    m_pastes.enqueue({target, text});
    if (m_pastes.size() == 1)
        start();
}

void AutoPaster::start() {
    const Paste& paste = m_pastes.head();
    if (!m_accessibility.isProcessTrusted()) {
        m_beeper.beep();
        finish();
        return;
    }
    if (paste.target)
        paste.target->activate();
    // The target needs a moment to take the focus back before anything is typed into it.
    m_delay(activationWait, [self = QPointer(this)] {
        if (self)
            self->insertThroughAccessibility();
    });
}

void AutoPaster::insertThroughAccessibility() {
    m_accessibility.editFocusedElement(
        [text = m_pastes.head().text](AccessibleElement* element) { return insertInto(element, text); },
        [self = QPointer(this)](bool inserted) {
            if (!self)
                return;
            if (inserted)
                self->finish();
            else
                self->runPasteScript();
        });
}

void AutoPaster::runPasteScript() {
    m_pasteKeystroke.runPasteScript(m_pastes.head().target, [self = QPointer(this)](bool succeeded) {
        if (!self)
            return;
        if (!succeeded)
            self->m_pasteKeystroke.postPasteKeystroke();
        self->finish();
    });
}

void AutoPaster::finish() {
    m_pastes.dequeue();
    Q_EMIT pasteFinished();
    if (!m_pastes.isEmpty())
        start();
}

std::optional<QString> AutoPaster::replacingRange(const QString& value, TextRange range,
                                                  const QString& text) {
    const qsizetype size = value.size();
    if (range.location < 0 || range.length < 0 || range.location > size ||
        range.length > size - range.location)
        return std::nullopt;
    return value.first(range.location) + text + value.sliced(range.location + range.length);
}

bool AutoPaster::showsInsertion(const QString& before, TextRange range, const QString& text,
                                const QString& after) {
    const std::optional<QString> expected = replacingRange(before, range, text);
    const std::optional<QString> withoutRange = replacingRange(before, range, {});
    if (!expected || !withoutRange)
        return true;
    return after == *expected || (after != before && after != *withoutRange);
}

// May run on another thread: it touches nothing but the element and the text.
bool AutoPaster::insertInto(AccessibleElement* element, const QString& text) {
    if (!element)
        return false;
    const std::optional<TextRange> range = element->selectedTextRange();
    const std::optional<QString> before = element->value();
    if (!element->setSelectedText(text))
        return replaceSelectionInValue(*element, text);
    // Some fields answer that they took the text and change nothing. One that does not tell its
    // value or selection cannot be checked; its answer stands.
    if (!range || !before)
        return true;
    const auto arrived = [&](const QString& after) { return showsInsertion(*before, *range, text, after); };
    const std::optional<QString> after = element->settledValue(arrived);
    return !after || arrived(*after);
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
