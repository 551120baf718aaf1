#pragma once

#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"

#include <QObject>

#include <memory>

// The paste keystroke, typed on a virtual keyboard of the compositor's in the chord the target
// understands. Where the compositor offers no virtual keyboard, or the connection to it broke,
// the keystroke the platform had before does the work: X11's still reaches XWayland's windows.
class WaylandPasteKeystroke : public PasteKeystroke {
public:
    // The keystroke the platform had before, and the pasteboard it refers to (X11's fills
    // PRIMARY for Shift+Insert) once the compositor's clipboard has replaced that: both live as
    // long as this does.
    struct Fallback {
        std::unique_ptr<PasteKeystroke> keystroke;
        std::unique_ptr<Pasteboard> pasteboard;
    };

    // The keyboard may be null; the workspace tells the application in front and outlives this.
    WaylandPasteKeystroke(std::unique_ptr<WaylandVirtualKeyboard> keyboard, const Workspace& workspace,
                          Fallback fallback);

    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override;
    void postPasteKeystroke() override;

private:
    bool hasKeyboard() const;
    PasteChord chordFor(const std::shared_ptr<RunningApplication>& target) const;
    void type(PasteChord chord);

    std::unique_ptr<WaylandVirtualKeyboard> m_keyboard;
    const Workspace& m_workspace;
    Fallback m_fallback;
    // Parent of the waits that run: a wait still running when this goes never ends.
    QObject m_waits;
};
