/*
 * Answers shortcut calls from flags a test sets, touching no real desktop. A registration copies
 * the wanted answer into the refused state, so the flag must be set first.
 */
#pragma once

#include "ui/ShortcutSetting.h"

// A shortcut that a test's desktop grants or refuses; each registration asks it again.
class FakeShortcutSetting : public ShortcutSetting {
public:
    KeyboardShortcut shortcut() const override { return m_shortcut; }
    void setShortcut(const KeyboardShortcut& shortcut) override {
        m_shortcut = shortcut;
        // While suspended, a new shortcut is just stored and the refused state stays as it was;
        // resume() then registers.
        if (!m_isSuspended)
            registerShortcut();
    }
    void suspend() override { m_isSuspended = true; }
    void resume() override {
        m_isSuspended = false;
        registerShortcut();
    }
    bool isRefused() const override { return m_isRefused; }
    bool needsDesktopBinding() const override { return m_needsDesktopBinding; }

    bool isSuspended() const { return m_isSuspended; }
    // Does not change isRefused() until the next registration.
    void setRefusesRegistrations(bool refuses) { m_refusesRegistrations = refuses; }
    void setNeedsDesktopBinding(bool needs) { m_needsDesktopBinding = needs; }
    void registerShortcut() { m_isRefused = m_refusesRegistrations; }

private:
    KeyboardShortcut m_shortcut = KeyboardShortcut::defaultShortcut();
    bool m_isSuspended = false;
    bool m_refusesRegistrations = false;
    bool m_isRefused = false;
    bool m_needsDesktopBinding = false;
};
