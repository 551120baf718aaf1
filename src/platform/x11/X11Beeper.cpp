#include "platform/x11/X11Beeper.h"

X11Beeper::X11Beeper(std::shared_ptr<X11Session> session)
    : m_session(std::move(session)) {
}

void X11Beeper::beep() {
    xcb_bell(m_session->connection(), 0);
    xcb_flush(m_session->connection());
}
