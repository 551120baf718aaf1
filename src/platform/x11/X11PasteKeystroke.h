#pragma once

#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Session.h"

#include <QList>
#include <QObject>

#include <memory>

// The paste keystroke, sent by xdotool or as XTEST key events, in the chord the window in front
// understands.
class X11PasteKeystroke : public PasteKeystroke {
public:
    X11PasteKeystroke(std::shared_ptr<X11Session> session, X11Pasteboard& pasteboard);

    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override;
    void postPasteKeystroke() override;
    void describe(DesktopReport& report) const override;

private:
    PasteChord chordForActiveWindow();
    // Shift+Insert pastes PRIMARY, so the clipboard's text goes there too.
    void prepare(PasteChord chord);
    QList<xcb_keycode_t> chordKeys(PasteChord chord) const;
    // The modifier keys held down now (still from the global shortcut, typically).
    QList<xcb_keycode_t> heldModifierKeys() const;
    void fakeKey(uint8_t type, xcb_keycode_t keycode);

    std::shared_ptr<X11Session> m_session;
    X11Pasteboard& m_pasteboard;
    // Parent of the scripts that run: a script still running when this goes is killed, and
    // nothing waits for it.
    QObject m_scripts;
};
