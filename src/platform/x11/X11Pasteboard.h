#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/SelectionReadThread.h"
#include "platform/x11/SelectionReader.h"
#include "platform/x11/X11Session.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>

// The CLIPBOARD selection. Qt's xcb backend already asks for XFixes owner notifications on its
// connection (asking again there would double them), so they are counted in a native event
// filter; those of Tavrel's own windows are not news, since its writes are counted when made.
// The text is read on a thread of its own, from the owner the latest notification named.
class X11Pasteboard : public Pasteboard, public QAbstractNativeEventFilter {
public:
    explicit X11Pasteboard(std::shared_ptr<X11Session> session, const SelectionReader::Limits& limits = {});
    // Returns at once, also while a read waits on an owner; no handler is called afterwards.
    ~X11Pasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    void readString(TextHandler handler) override;
    void setString(const QString& text) override;
    void describe(DesktopReport& report) const override;

    // Puts the text on PRIMARY too, for programs that paste from there.
    void setPrimaryString(const QString& text);
    // The text Tavrel offers while it owns the clipboard; no value while another program does.
    std::optional<QString> ownText() const { return m_ownText; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void ownerChanged(const SelectionReader::Ownership& ownership);
    void giveUpRead();
    // Hands the text to the read's handler on a later turn of the loop, unless a newer read came.
    void deliverLater(quint64 serial, std::optional<QString> text);
    void deliver(quint64 serial, std::optional<QString> text);
    SelectionReadThread& readThread();
    xcb_window_t currentOwner() const;

    std::shared_ptr<X11Session> m_session;
    const SelectionReader::Limits m_limits;
    std::optional<uint8_t> m_xfixesEvent;
    xcb_atom_t m_clipboard;
    qint64 m_changeCount = 0;
    std::function<void()> m_changeHandler;
    // What Tavrel itself offers while it owns the clipboard: read back without asking the X
    // server, which would only pass the request back to Tavrel.
    std::optional<QString> m_ownText;
    // The owner the latest notification named; none before the first one.
    std::optional<SelectionReader::Ownership> m_ownership;
    quint64 m_readSerial = 0;
    TextHandler m_pendingHandler;
    // Results arrive through this object on the main thread, and die with it.
    QObject m_resultContext;
    // Started by the first read that has to ask another program; stopped before the context goes.
    std::unique_ptr<SelectionReadThread> m_readThread;
};
