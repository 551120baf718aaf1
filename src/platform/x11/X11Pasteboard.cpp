#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xfixes.h>

#include <utility>

X11Pasteboard::X11Pasteboard(std::shared_ptr<X11Session> session, const SelectionReader::Limits& limits)
    : m_session(std::move(session))
    , m_limits(limits)
    , m_xfixesEvent(m_session->firstEvent(&xcb_xfixes_id))
    , m_clipboard(m_session->atom("CLIPBOARD")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Pasteboard::~X11Pasteboard() {
    m_readThread.reset();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// Every change is counted from an owner notification, so each one can be told at once.
bool X11Pasteboard::observeChanges(std::function<void()> handler) {
    m_changeHandler = std::move(handler);
    return m_xfixesEvent.has_value();
}

void X11Pasteboard::readString(TextHandler handler) {
    giveUpRead();
    const quint64 serial = ++m_readSerial;
    m_pendingHandler = std::move(handler);
    if (m_ownText)
        deliverLater(serial, m_ownText);
    else
        readThread().read(serial, m_ownership);
}

// Under a compositor, XWayland's selections hold only the copies of X applications.
void X11Pasteboard::describe(DesktopReport& report) const {
    report.clipboard =
        X11Session::isUnderWayland() ? DesktopReport::Clipboard::xwaylandOnly : DesktopReport::Clipboard::x11;
}

// Qt takes the selection again without giving it up first, so other clients never see the
// clipboard empty.
void X11Pasteboard::setString(const QString& text) {
    ++m_changeCount;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // Qt asks the server who owns the selection after taking it, so this answer is current.
    if (m_session->isOwnWindow(currentOwner()))
        m_ownText = text;
    else
        m_ownText.reset();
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
        ownerChanged({notify->owner, notify->selection_timestamp});
    // Qt needs these notifications for its own clipboard.
    return false;
}

void X11Pasteboard::ownerChanged(const SelectionReader::Ownership& ownership) {
    m_ownership = ownership;
    if (m_session->isOwnWindow(ownership.owner))
        return;
    m_ownText.reset();
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}

void X11Pasteboard::giveUpRead() {
    if (!m_pendingHandler)
        return;
    if (m_readThread)
        m_readThread->cancel();
    QMetaObject::invokeMethod(
        &m_resultContext, [handler = std::exchange(m_pendingHandler, {})] { handler(std::nullopt); },
        Qt::QueuedConnection);
}

void X11Pasteboard::deliverLater(quint64 serial, std::optional<QString> text) {
    QMetaObject::invokeMethod(
        &m_resultContext, [this, serial, text = std::move(text)] { deliver(serial, text); },
        Qt::QueuedConnection);
}

void X11Pasteboard::deliver(quint64 serial, std::optional<QString> text) {
    if (serial != m_readSerial || !m_pendingHandler)
        return;
    std::exchange(m_pendingHandler, {})(std::move(text));
}

SelectionReadThread& X11Pasteboard::readThread() {
    if (!m_readThread) {
        // The handler runs on the reading thread; the result crosses to the main thread queued.
        m_readThread = std::make_unique<SelectionReadThread>(
            [this](quint64 serial, std::optional<QString> text) { deliverLater(serial, std::move(text)); },
            m_limits);
    }
    return *m_readThread;
}

xcb_window_t X11Pasteboard::currentOwner() const {
    xcb_connection_t* connection = m_session->connection();
    XcbPtr<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_clipboard), nullptr)};
    return reply ? reply->owner : XCB_NONE;
}
