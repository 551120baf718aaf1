/*
 * Follows the active window through X events and keeps one application object for each window seen
 * in front. A property change on the root window leads through activeWindowChanged to
 * applicationFor, which finds or makes the object and has the server report the window's
 * destruction. That report reaches windowDestroyed, which takes the object out again.
 * m_applications and m_frontmost share ownership of the objects, so both must let go when a window
 * is destroyed.
 */
#include "platform/x11/X11Workspace.h"

#include <QCoreApplication>
#include <QWindow>

#include <array>
#include <cstdlib>

X11Workspace::X11Workspace(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
    , m_activeWindowAtom(m_session->atom("_NET_ACTIVE_WINDOW")) {
    // The mask is set before the active window is read, so a change that comes between the two is
    // still reported as an event.
    addEventMask(m_session->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (const std::optional<xcb_window_t> active = m_session->activeWindow())
        m_frontmost = applicationFor(*active);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Workspace::~X11Workspace() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

std::shared_ptr<RunningApplication> X11Workspace::frontmostApplication() const {
    return m_frontmost;
}

qint64 X11Workspace::currentProcessIdentifier() const {
    return QCoreApplication::applicationPid();
}

void X11Workspace::setActivationHandler(ActivationHandler handler) {
    m_activationHandler = std::move(handler);
}

void X11Workspace::showOnAllWorkspaces(QWindow& window) {
    // Window managers read _NET_WM_DESKTOP when a window is mapped; all ones means every desktop.
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the first show.
    xcb_change_property(m_session->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        m_session->atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(m_session->connection());
}

// Window managers read _NET_WM_STATE when a window is mapped and drop it when it is withdrawn; Qt
// keeps the states it does not manage itself when it adds its own at the show.
void X11Workspace::keepOffTaskbar(QWindow& window) {
    const std::array states{m_session->atom("_NET_WM_STATE_SKIP_TASKBAR"),
                            m_session->atom("_NET_WM_STATE_SKIP_PAGER")};
    // Replace mode writes both atoms as the whole list, so states set earlier on the window are
    // dropped.
    xcb_change_property(m_session->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        m_session->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
    xcb_flush(m_session->connection());
}

bool X11Workspace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_session->root() && notify->atom == m_activeWindowAtom)
            activeWindowChanged();
        break;
    }
    case XCB_DESTROY_NOTIFY:
        windowDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
    default:
        break;
    }
    // Qt takes these events too, so they are passed on even when they were used here.
    return false;
}

// Window managers write None between two windows while the focus moves: that is no activation.
void X11Workspace::activeWindowChanged() {
    const std::optional<xcb_window_t> active = m_session->activeWindow();
    // Values A, None, B call the handler once, for B; A, None, A do not call it, because
    // m_frontmost keeps A through the None.
    if (!active || (m_frontmost && m_frontmost->window() == *active))
        return;
    std::shared_ptr<X11RunningApplication> application = applicationFor(*active);
    // The window vanished before it could be watched; the previous application stays in front
    // until the next change.
    if (!application)
        return;
    // Stored before the handler runs, so that frontmostApplication() already gives the new
    // application inside it.
    m_frontmost = application;
    if (m_activationHandler)
        m_activationHandler(application);
}

void X11Workspace::windowDestroyed(xcb_window_t window) {
    const auto found = m_applications.find(window);
    // Destroy events for windows that were never active also pass through here and are ignored.
    if (found == m_applications.end())
        return;
    found->second->markGone();
    if (m_frontmost == found->second)
        m_frontmost.reset();
    // The server may give the id to a new window later; an entry left behind would then return the
    // old application for it.
    m_applications.erase(found);
}

std::shared_ptr<X11RunningApplication> X11Workspace::applicationFor(xcb_window_t window) {
    if (const auto found = m_applications.find(window); found != m_applications.end())
        return found->second;
    // A window that is already gone refuses the change; one destroyed after it reports that.
    if (!addEventMask(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
        return nullptr;
    // Process id and class are read once, when the window is first seen; later activations reuse
    // the object without asking the server.
    auto application = std::make_shared<X11RunningApplication>(
        m_session, window, m_session->windowProcessId(window), m_session->windowClass(window));
    m_applications.emplace(window, application);
    return application;
}

bool X11Workspace::addEventMask(xcb_window_t window, uint32_t mask) {
    xcb_connection_t* connection = m_session->connection();
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error)};
    std::free(error);
    if (!attributes)
        return false;
    // The server keeps one event mask per client and window, and a change replaces it. If Qt has
    // 0x400000 (property changes), adding 0x20000 (structure) must write 0x420000, or Qt would
    // lose its events.
    const uint32_t wanted = attributes->your_event_mask | mask;
    // The checked form waits for the server's answer and returns the error here, so it does not
    // turn up in Qt's event queue.
    XcbPtr<xcb_generic_error_t> changeError{xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &wanted))};
    return !changeError;
}
