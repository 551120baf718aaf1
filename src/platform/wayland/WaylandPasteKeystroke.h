#pragma once

#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"

#include <QObject>

#include <memory>

class WaylandPasteboard;

// The paste keystroke, typed on a virtual keyboard of the compositor's in the chord the target
// understands. Where the compositor offers no virtual keyboard, or the connection to it broke,
// the keystroke the platform had before does the work: X11's still reaches XWayland's windows.
class WaylandPasteKeystroke : public PasteKeystroke {
public:
    // The keystroke the platform had before, and the pasteboard it refers to (X11's fills
    // PRIMARY for Shift+Insert) once the compositor's clipboard has replaced that: both live as
    // long as this does.
    struct Fallback {
        // Declared first, so that it goes last.
        std::unique_ptr<Pasteboard> pasteboard;
        std::unique_ptr<PasteKeystroke> keystroke;
    };

    // The keyboard may be null; the workspace tells the application in front and outlives this,
    // as does the compositor's clipboard (null where it is not used), which gets the text on its
    // primary selection for a Shift+Insert.
    WaylandPasteKeystroke(std::unique_ptr<WaylandVirtualKeyboard> keyboard, const Workspace& workspace,
                          WaylandPasteboard* pasteboard, Fallback fallback);

    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override;
    void postPasteKeystroke() override;
    void describe(DesktopReport& report) const override;

private:
    bool hasKeyboard() const;
    PasteChord chordFor(const std::shared_ptr<RunningApplication>& target) const;
    // Puts Tavrel's text on the primary selection for a Shift+Insert; true when it did.
    bool fillPrimary(PasteChord chord);
    void type(PasteChord chord);

    std::unique_ptr<WaylandVirtualKeyboard> m_keyboard;
    const Workspace& m_workspace;
    WaylandPasteboard* m_pasteboard;
    Fallback m_fallback;
    // Parent of the waits that run: a wait still running when this goes never ends.
    QObject m_waits;
};
