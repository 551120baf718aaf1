#include "platform/wayland/WaylandPasteKeystroke.h"

#include "platform/wayland/WaylandPasteboard.h"

#include <QTimer>

#include <chrono>

namespace {

// The target needs a moment to take the keyboard focus once it is activated.
constexpr std::chrono::milliseconds activationWait{200};
// XWayland needs a moment to take a new primary selection over.
constexpr std::chrono::milliseconds primaryWait{200};

} // namespace

WaylandPasteKeystroke::WaylandPasteKeystroke(std::unique_ptr<WaylandVirtualKeyboard> keyboard,
                                             const Workspace& workspace, WaylandPasteboard* pasteboard,
                                             Fallback fallback)
    : m_keyboard(std::move(keyboard))
    , m_workspace(workspace)
    , m_pasteboard(pasteboard)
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
    const PasteChord chord = chordFor(target);
    fillPrimary(chord);
    QTimer::singleShot(activationWait, &m_waits, [this, chord, done = std::move(done)] {
        if (!hasKeyboard()) {
            done(false);
            return;
        }
        type(chord);
        done(true);
    });
}

void WaylandPasteKeystroke::postPasteKeystroke() {
    if (!hasKeyboard()) {
        if (m_fallback.keystroke)
            m_fallback.keystroke->postPasteKeystroke();
        return;
    }
    const PasteChord chord = chordFor(nullptr);
    if (!fillPrimary(chord)) {
        type(chord);
        return;
    }
    QTimer::singleShot(primaryWait, &m_waits, [this, chord] {
        if (hasKeyboard())
            type(chord);
    });
}

void WaylandPasteKeystroke::describe(DesktopReport& report) const {
    report.virtualKeyboard = hasKeyboard() ? DesktopReport::Road::allowed : DesktopReport::Road::missing;
    m_fallback.keystroke->describe(report);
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

// Shift+Insert pastes the primary selection: Tavrel's text goes there first. XWayland takes the
// new selection over its own connection, which the keys do not wait for.
bool WaylandPasteKeystroke::fillPrimary(PasteChord chord) {
    if (chord != PasteChord::ShiftInsert || !m_pasteboard)
        return false;
    const std::optional<QString> text = m_pasteboard->ownText();
    if (text)
        m_pasteboard->setPrimaryString(*text);
    return text.has_value();
}

void WaylandPasteKeystroke::type(PasteChord chord) {
    m_keyboard->pressChord(evdevKeys(chord));
}
