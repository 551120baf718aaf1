#pragma once

#include "platform/x11/XcbPrivateConnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <optional>

// Reads the plain text of the CLIPBOARD selection on a connection of its own, as one transaction
// with one owner: the read is given up as soon as another owner takes the clipboard, so the
// secret hint is always checked on the owner whose text is kept. Every wait ends when the owner
// is silent too long, the read takes too long in all, or the wake-up descriptor is written.
class SelectionReader {
public:
    struct Limits {
        // How long an owner may be silent before it counts as not answering.
        std::chrono::milliseconds silence{500};
        // How long a whole read may take, however steadily the owner keeps sending.
        std::chrono::milliseconds deadline{10000};
        // The most UTF-8 bytes a text may have to be read.
        qsizetype maximumBytes = qsizetype(256) << 20;
    };

    // An owner of the clipboard and the time it took it, as XFixes reports them.
    struct Ownership {
        xcb_window_t owner = XCB_NONE;
        xcb_timestamp_t since = XCB_CURRENT_TIME;

        bool operator==(const Ownership&) const = default;
    };

    // What one owner offers: its text, and whether it marked the text secret.
    struct Content {
        QString text;
        bool secret = false;
    };

    // True when the running read is to be given up.
    using StopCheck = std::function<bool()>;

    SelectionReader(XcbPrivateConnection& connection, int wakeDescriptor, StopCheck shouldStop,
                    const Limits& limits);
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // The text of the expected ownership (of whoever owns the clipboard now when there is none);
    // no value when the owner offers none, marks it secret, does not deliver in time, the text is
    // too large, the clipboard changes owner or the read is stopped.
    std::optional<QString> readClipboardText(const std::optional<Ownership>& expected);
    // The text of the expected ownership and its secret mark, the text read even when marked;
    // no value when the owner offers none or on any failure readClipboardText names.
    std::optional<Content> readClipboardContent(const Ownership& expected);
    // The latest change of owner since the reader started, as the X server has told it by now;
    // no value when there was none or the server cannot be asked.
    std::optional<Ownership> latestChange();
    XcbPrivateConnection& connection() const { return m_connection; }
    // Returns once the wake-up descriptor is written, noting changes of owner meanwhile.
    void waitForWake();

private:
    class TextDecoder;
    using EventPredicate = XcbPrivateConnection::EventPredicate;

    bool prepare();
    std::optional<Ownership> confirmOwner(const std::optional<Ownership>& expected);
    std::optional<Content> read(const std::optional<Ownership>& expected, bool textOfSecrets);
    std::optional<Content> readOfferedContent(bool textOfSecrets);
    // The content for one target, read as UTF-8; no value when the owner refuses or does not answer.
    std::optional<QString> convert(xcb_atom_t target);
    std::optional<bool> requestConversion(xcb_atom_t target);
    bool readIncrementally(TextDecoder& decoder);
    std::optional<QList<xcb_atom_t>> targets();
    // The text target to ask for; no value when the owner offers no plain text.
    std::optional<xcb_atom_t> textTarget(const QList<xcb_atom_t>& offered);
    bool isMarkedSecret(const QList<xcb_atom_t>& offered);
    // The property, deleted once read whole; at most a little more than room bytes of it.
    XcbPtr<xcb_get_property_reply_t> takeProperty(qsizetype room);
    XcbPtr<xcb_generic_event_t> awaitEvent(const EventPredicate& wanted);
    bool noteOwnerChange(const xcb_generic_event_t& event);
    void reportTooLarge() const;
    xcb_atom_t atom(const char* name);

    XcbPrivateConnection& m_connection;
    const int m_wakeDescriptor;
    const StopCheck m_shouldStop;
    const Limits m_limits;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    std::optional<uint8_t> m_ownerChangeEvent;
    // Where the X server sends the notifications of owner changes.
    xcb_window_t m_watchWindow = XCB_NONE;
    // The latest owner change this connection was told of.
    std::optional<Ownership> m_lastSeen;
    // State of the running read.
    xcb_window_t m_window = XCB_NONE;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    XcbPrivateConnection::Clock::time_point m_deadline;
};
