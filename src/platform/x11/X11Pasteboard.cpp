#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xfixes.h>

#include <utility>

X11Pasteboard::X11Pasteboard(std::shared_ptr<X11Session> session)
    : m_session(std::move(session))
    , m_xfixesEvent(m_session->firstEvent(&xcb_xfixes_id))
    , m_clipboard(m_session->atom("CLIPBOARD")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Pasteboard::~X11Pasteboard() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// Every change is counted from an owner notification, so each one can be told at once.
bool X11Pasteboard::observeChanges(std::function<void()> handler) {
    m_changeHandler = std::move(handler);
    return m_xfixesEvent.has_value();
}

std::optional<QString> X11Pasteboard::string() const {
    if (m_ownText)
        return m_ownText;
    if (!m_reader)
        m_reader = std::make_unique<SelectionReader>(m_session->privateConnection());
    return m_reader->readPlainText("CLIPBOARD");
}

void X11Pasteboard::clearContents() {
    if (!m_ownText)
        return;
    m_ownText.reset();
    ++m_changeCount;
    ++m_ownClearsPending;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void X11Pasteboard::setString(const QString& text) {
    ++m_changeCount;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // Qt asks the server who owns the selection after taking it, so this answer is current.
    if (m_session->isOwnWindow(currentOwner())) {
        m_ownText = text;
        ++m_ownWritesPending;
    }
}

void X11Pasteboard::setPrimaryString(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

bool X11Pasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_xfixesEvent || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != *m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection == m_clipboard)
        ownerChanged(notify->owner);
    // Qt needs these notifications for its own clipboard.
    return false;
}

void X11Pasteboard::ownerChanged(xcb_window_t owner) {
    if (m_session->isOwnWindow(owner) && m_ownWritesPending > 0) {
        --m_ownWritesPending;
        return;
    }
    if (owner == XCB_NONE && m_ownClearsPending > 0) {
        --m_ownClearsPending;
        return;
    }
    // Another client's change, or one of Qt's that did not come through setString.
    m_ownText.reset();
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}

xcb_window_t X11Pasteboard::currentOwner() const {
    xcb_connection_t* connection = m_session->connection();
    XcbPtr<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_clipboard), nullptr)};
    return reply ? reply->owner : XCB_NONE;
}
