#pragma once

#include "platform/Beeper.h"
#include "platform/x11/X11Session.h"

#include <memory>

// The X server's bell.
class X11Beeper : public Beeper {
public:
    explicit X11Beeper(std::shared_ptr<X11Session> session);

    void beep() override;

private:
    std::shared_ptr<X11Session> m_session;
};
