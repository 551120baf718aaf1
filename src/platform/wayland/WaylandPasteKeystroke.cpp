#include "platform/wayland/WaylandPasteKeystroke.h"

#include <QTimer>

#include <chrono>

namespace {

// The target needs a moment to take the keyboard focus once it is activated.
constexpr std::chrono::milliseconds activationWait{200};

// Linux input event codes of the keys the chords use.
constexpr quint32 evdevLeftControl = 29;
constexpr quint32 evdevLeftShift = 42;
constexpr quint32 evdevV = 47;
constexpr quint32 evdevInsert = 110;

// The modifiers first, the key last.
QList<quint32> chordKeys(PasteChord chord) {
    switch (chord) {
    case PasteChord::ControlShiftV:
        return {evdevLeftControl, evdevLeftShift, evdevV};
    case PasteChord::ShiftInsert:
        return {evdevLeftShift, evdevInsert};
    case PasteChord::ControlV:
        break;
    }
    return {evdevLeftControl, evdevV};
}

} // namespace

WaylandPasteKeystroke::WaylandPasteKeystroke(std::unique_ptr<WaylandVirtualKeyboard> keyboard,
                                             const Workspace& workspace, Fallback fallback)
    : m_keyboard(std::move(keyboard))
    , m_workspace(workspace)
    , m_fallback(std::move(fallback)) {
}

void WaylandPasteKeystroke::runPasteScript(const std::shared_ptr<RunningApplication>& target,
                                           ScriptDone done) {
    if (!hasKeyboard()) {
        if (m_fallback.keystroke)
            m_fallback.keystroke->runPasteScript(target, std::move(done));
        else
            QMetaObject::invokeMethod(
                &m_waits, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    if (target)
        target->activate();
    QTimer::singleShot(activationWait, &m_waits, [this, chord = chordFor(target), done = std::move(done)] {
        if (!hasKeyboard()) {
            done(false);
            return;
        }
        type(chord);
        done(true);
    });
}

void WaylandPasteKeystroke::postPasteKeystroke() {
    if (hasKeyboard())
        type(chordFor(nullptr));
    else if (m_fallback.keystroke)
        m_fallback.keystroke->postPasteKeystroke();
}

bool WaylandPasteKeystroke::hasKeyboard() const {
    return m_keyboard && !m_keyboard->isBroken();
}

// Without a target, the chord is the one the application in front understands.
PasteChord WaylandPasteKeystroke::chordFor(const std::shared_ptr<RunningApplication>& target) const {
    const std::shared_ptr<RunningApplication> application =
        target ? target : m_workspace.frontmostApplication();
    return application ? pasteChordForWindowClass(application->bundleIdentifier()) : PasteChord::ControlV;
}

void WaylandPasteKeystroke::type(PasteChord chord) {
    m_keyboard->pressChord(chordKeys(chord));
}
