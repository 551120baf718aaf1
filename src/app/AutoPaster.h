#pragma once

#include "platform/Accessibility.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Beeper;
class PasteKeystroke;
class RunningApplication;

// Puts a text that is already on the clipboard into the target application's focused field: through
// the accessibility interface where the field allows it, else by the paste script, else by a
// synthesized paste keystroke. Each step runs when the one before has answered, so the main thread
// never waits; a step that has not answered by its deadline is abandoned, so a paste always ends,
// once. Pastes that come while one runs are queued and run in order.
class AutoPaster : public QObject {
    Q_OBJECT

public:
    // Runs the work once the time has passed, on a later turn of the loop; replaceable so that
    // tests need not wait.
    using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr std::chrono::milliseconds pasteDelay{120};
    static constexpr std::chrono::milliseconds activationWait{200};
    // The deadlines of the steps. The script's is beyond any helper's own timeout and the time a
    // user takes to answer the desktop's question to allow typing.
    static constexpr std::chrono::milliseconds insertionBudget{1500};
    static constexpr std::chrono::milliseconds scriptBudget{40000};
    // How long an application may take to show an insertion it has answered, and how often to look.
    static constexpr std::chrono::milliseconds settleWait{300};
    static constexpr std::chrono::milliseconds settlePoll{20};

    AutoPaster(Accessibility& accessibility, PasteKeystroke& pasteKeystroke, Beeper& beeper,
               Delay delay = &timerDelay, QObject* parent = nullptr);

    static void timerDelay(std::chrono::milliseconds duration, std::function<void()> work);

    // Without the accessibility permission, only beeps. The target may be empty.
    void paste(const std::shared_ptr<RunningApplication>& target, const QString& text);

    // The value with the range, in UTF-16 code units, replaced by the text; no value when the range
    // does not lie within the value.
    static std::optional<QString> replacingRange(const QString& value, TextRange range, const QString& text);
    // Whether the value read after the text was inserted over the range shows it: the expected
    // value, or any change beyond the removal of the range (a field may reshape what it takes).
    // A range outside the value tells nothing, and counts as shown.
    static bool showsInsertion(const QString& before, TextRange range, const QString& text,
                               const QString& after);

Q_SIGNALS:
    // One paste has run to its end, whichever way it went.
    void pasteFinished();

private:
    struct Paste {
        std::shared_ptr<RunningApplication> target;
        QString text;
    };
    // What the insertion has learned of the focused element.
    struct Insertion {
        std::shared_ptr<AccessibleElement> element;
        std::optional<TextRange> range;
        std::optional<QString> before;
        // Once a write may have reached the field, no other step may run: the text would arrive
        // twice.
        bool wrote = false;
        int readsLeft = 0;
    };
    // Calls the member with the answer unless the step that asked has ended since.
    template <typename T> AccessibleElement::Answer<T> answerTo(void (AutoPaster::*step)(T));

    void start();
    void insertThroughAccessibility();
    void found(FocusedElement focus);
    void readRange(std::optional<TextRange> range);
    void readValue(std::optional<QString> value);
    void selectedTextSet(bool taken);
    void checkSettled(std::optional<QString> after);
    void valueSet(bool taken);
    void caretPlaced(bool);
    void abandonInsertion();
    void runPasteScript();
    void scriptDone(bool succeeded);
    void abandonScript();
    void startStep(std::chrono::milliseconds budget, void (AutoPaster::*onDeadline)());
    void finish(const char* outcome);

    Accessibility& m_accessibility;
    PasteKeystroke& m_pasteKeystroke;
    Beeper& m_beeper;
    Delay m_delay;
    // Counts steps, so that an answer to an abandoned one is dropped.
    quint64 m_step = 0;
    QTimer m_deadline;
    void (AutoPaster::*m_onDeadline)() = nullptr;
    Insertion m_insertion;
    // The paste at the head runs; the others wait for it.
    QQueue<Paste> m_pastes;
};
