#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/SelectionReader.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>

#include <memory>

// The CLIPBOARD selection. Qt's xcb backend already asks for XFixes owner notifications on its
// connection (asking again there would double them), so they are counted in a native event
// filter. Tavrel's own writes go through QClipboard, which serves other clients' requests, and
// are counted at once; the notification of that ownership then is not counted again.
class X11Pasteboard : public Pasteboard, public QAbstractNativeEventFilter {
public:
    explicit X11Pasteboard(std::shared_ptr<X11Session> session);
    ~X11Pasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void setString(const QString& text) override;

    // Puts the text on PRIMARY too, for programs that paste from there.
    void setPrimaryString(const QString& text);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void ownerChanged(xcb_window_t owner);
    xcb_window_t currentOwner() const;

    std::shared_ptr<X11Session> m_session;
    std::optional<uint8_t> m_xfixesEvent;
    xcb_atom_t m_clipboard;
    qint64 m_changeCount = 0;
    // Owner notifications still to come for writes that were counted when they were made.
    int m_ownWritesPending = 0;
    int m_ownClearsPending = 0;
    std::function<void()> m_changeHandler;
    // What Tavrel itself offers while it owns the clipboard: read back without asking the X
    // server, since Qt serves requests on the main thread that the read would be blocking.
    std::optional<QString> m_ownText;
    // Made on the first read, which connects the private connection.
    mutable std::unique_ptr<SelectionReader> m_reader;
};
