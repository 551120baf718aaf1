/*
 * Carries out queued pastes one at a time as a chain of asynchronous steps. A paste activates its
 * target, waits, then looks for the focused element, reads its selection and value, and writes the
 * text there. When that way is closed before a write may have landed, the paste script runs, and
 * the keystroke follows if the script fails. The steps share the insertion state, one deadline
 * timer and a step number that ties answers to the step that asked. Every path ends in finish(),
 * which starts the next paste.
 */
#include "app/AutoPaster.h"

#include "platform/Beeper.h"
#include "platform/PasteKeystroke.h"
#include "platform/RunningApplication.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {
// Says how each paste ended: QT_LOGGING_RULES="tavrel.paste.info=true".
Q_LOGGING_CATEGORY(lcPaste, "tavrel.paste", QtWarningMsg)
} // namespace

AutoPaster::AutoPaster(Accessibility& accessibility, PasteKeystroke& pasteKeystroke, Beeper& beeper,
                       Delay delay, QObject* parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_pasteKeystroke(pasteKeystroke)
    , m_beeper(beeper)
    , m_delay(std::move(delay)) {
    m_deadline.setSingleShot(true);
    // The member is looked up when the timer fires, so one timer serves both the insertion and the
    // script.
    connect(&m_deadline, &QTimer::timeout, this, [this] { (this->*m_onDeadline)(); });
}

void AutoPaster::timerDelay(std::chrono::milliseconds duration, std::function<void()> work) {
    QTimer::singleShot(duration, std::move(work));
}

void AutoPaster::paste(const std::shared_ptr<RunningApplication>& target, const QString& text) {
    m_pastes.enqueue({target, text});
    // The running paste stays at the head until finish() removes it, so a size of one means that
    // nothing else was running.
    if (m_pastes.size() == 1)
        start();
}

void AutoPaster::start() {
    const Paste& paste = m_pastes.head();
    // Asked anew for each paste, so a permission granted while pastes wait in the queue counts for
    // the later ones.
    if (!m_accessibility.isProcessTrusted()) {
        m_beeper.beep();
        finish("beeped: typing into other applications is not allowed");
        return;
    }
    // Without a target nothing is activated, and the text goes to whatever has the focus after the
    // same wait.
    if (paste.target)
        paste.target->activate();
    // The target needs a moment to take the focus back before anything is typed into it.
    m_delay(activationWait, [self = QPointer(this)] {
        // The delay knows nothing of this object, so the work may come due after its destruction.
        if (self)
            self->insertThroughAccessibility();
    });
}

// Raising the number cuts off answers still owed to the previous step, and restarting the timer
// replaces its deadline.
void AutoPaster::startStep(std::chrono::milliseconds budget, void (AutoPaster::*onDeadline)()) {
    ++m_step;
    m_onDeadline = onDeadline;
    m_deadline.start(budget);
}

// Binds the current step number, so it must be called after startStep(). If the insertion is step
// 1 and its deadline starts the script as step 2, a late answer carrying 1 is dropped.
template <typename T> AccessibleElement::Answer<T> AutoPaster::answerTo(void (AutoPaster::*step)(T)) {
    return [self = QPointer(this), serial = m_step, step](T answer) {
        if (self && self->m_step == serial)
            (self.data()->*step)(std::move(answer));
    };
}

void AutoPaster::insertThroughAccessibility() {
    // This one budget covers the whole chain up to the placing of the caret; the calls in between
    // do not start a new step.
    startStep(insertionBudget, &AutoPaster::abandonInsertion);
    m_accessibility.findFocusedElement(answerTo(&AutoPaster::found));
}

void AutoPaster::found(FocusedElement focus) {
    if (focus.outcome == FocusedElement::Outcome::Unanswered)
        qCInfo(lcPaste, "Paste step ran out of time: the accessibility bus did not answer");
    if (focus.outcome != FocusedElement::Outcome::Found || !focus.element) {
        runPasteScript();
        return;
    }
    m_insertion.element = std::move(focus.element);
    m_insertion.element->selectedTextRange(answerTo(&AutoPaster::readRange));
}

// A missing range or value does not stop the insertion. It only rules out the later check and the
// fallback to a whole new value.
void AutoPaster::readRange(std::optional<TextRange> range) {
    m_insertion.range = range;
    m_insertion.element->value(answerTo(&AutoPaster::readValue));
}

void AutoPaster::readValue(std::optional<QString> value) {
    m_insertion.before = std::move(value);
    // Set before the call, because the deadline may pass while the answer is outstanding, and
    // abandonInsertion() must then not run the script.
    m_insertion.wrote = true;
    m_insertion.element->setSelectedText(m_pastes.head().text, answerTo(&AutoPaster::selectedTextSet));
}

// A field that refuses the text may still take a whole new value.
void AutoPaster::selectedTextSet(bool taken) {
    Insertion& insertion = m_insertion;
    if (taken) {
        // One that does not tell its value or selection cannot be checked; its answer stands.
        if (!insertion.range || !insertion.before) {
            finish("inserted through the focused element, which does not tell its value");
            return;
        }
        // 300 ms at 20 ms apart gives 15 repeats after the first read, all still under the
        // insertion's deadline.
        insertion.readsLeft = int(settleWait / settlePoll);
        insertion.element->value(answerTo(&AutoPaster::checkSettled));
        return;
    }
    // A refusal means the text did not arrive, so the other ways are open again.
    insertion.wrote = false;
    const std::optional<QString> newValue =
        insertion.range && insertion.before
            ? replacingRange(*insertion.before, *insertion.range, m_pastes.head().text)
            : std::nullopt;
    if (!newValue) {
        runPasteScript();
        return;
    }
    insertion.wrote = true;
    insertion.element->setValue(*newValue, answerTo(&AutoPaster::valueSet));
}

// An application may show an edit some time after it has answered the call. One that said it took
// the text and shows nothing by the end of the wait may still show it later: the paste ends there
// rather than risk the text twice.
void AutoPaster::checkSettled(std::optional<QString> after) {
    const Insertion& insertion = m_insertion;
    // A value that can no longer be read proves nothing, so the element's earlier answer stands.
    if (!after || showsInsertion(*insertion.before, *insertion.range, m_pastes.head().text, *after)) {
        finish("inserted through the focused element");
        return;
    }
    if (insertion.readsLeft == 0) {
        finish("the focused element took the text and does not show it yet");
        return;
    }
    --m_insertion.readsLeft;
    // finish() clears the element, so a poll that outlives its step must not touch it.
    QTimer::singleShot(settlePoll, this, [this, step = m_step] {
        if (m_step == step)
            m_insertion.element->value(answerTo(&AutoPaster::checkSettled));
    });
}

void AutoPaster::valueSet(bool taken) {
    if (!taken) {
        m_insertion.wrote = false;
        runPasteScript();
        return;
    }
    // Puts the caret right behind the inserted text; a field that refuses keeps its own caret.
    const TextRange caret{m_insertion.range->location + m_pastes.head().text.size(), 0};
    // With a range at 4 and a text of 5 units the caret goes to 9. The write flag stays set, so a
    // deadline here ends the paste instead of running the script.
    m_insertion.element->setSelectedTextRange(caret, answerTo(&AutoPaster::caretPlaced));
}

// The answer is ignored because the text is already in the field.
void AutoPaster::caretPlaced(bool) {
    finish("inserted as the focused element's new value");
}

void AutoPaster::abandonInsertion() {
    qCInfo(lcPaste, "Paste step ran out of time: the focused element did not answer");
    if (m_insertion.wrote)
        finish("the text may still arrive through the focused element");
    else
        runPasteScript();
}

void AutoPaster::runPasteScript() {
    // Lets go of the element; from here on only the script or the keystroke can deliver the text.
    m_insertion = {};
    startStep(scriptBudget, &AutoPaster::abandonScript);
    m_pasteKeystroke.runPasteScript(m_pastes.head().target, answerTo(&AutoPaster::scriptDone));
}

void AutoPaster::scriptDone(bool succeeded) {
    // The keystroke has no answer to wait for, so the paste ends right after it is posted.
    if (!succeeded)
        m_pasteKeystroke.postPasteKeystroke();
    finish(succeeded ? "pasted by the helper program" : "pasted with the keystroke");
}

void AutoPaster::abandonScript() {
    qCInfo(lcPaste, "Paste step ran out of time: the helper program did not answer");
    scriptDone(false);
}

void AutoPaster::finish(const char* outcome) {
    qCInfo(lcPaste, "Paste ended: %s", outcome);
    // Answers still on their way now belong to an older step. The paste leaves the queue before
    // the signal, so listeners no longer find it at the head.
    ++m_step;
    m_deadline.stop();
    m_insertion = {};
    m_pastes.dequeue();
    Q_EMIT pasteFinished();
    if (!m_pastes.isEmpty())
        start();
}

std::optional<QString> AutoPaster::replacingRange(const QString& value, TextRange range,
                                                  const QString& text) {
    const qsizetype size = value.size();
    // The length is compared with what is left after the location, since adding the two could
    // overflow. For "one two", location 4 and length 3 just fit; length 4 does not.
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
    // Replacing "two" in "one two" by "six" expects "one six". Reading "one two" or "one " shows
    // nothing yet, while "one Six" counts. The expected value is tested first because replacing a
    // text by itself leaves the value unchanged.
    return after == *expected || (after != before && after != *withoutRange);
}
