#pragma once

#include "platform/x11/XcbPrivateConnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

// Reads the plain text of a selection on Tavrel's private connection, so that an owner that
// hangs stalls only this read, and only until it has been silent for a moment.
class SelectionReader {
public:
    // How long an owner may be silent before it counts as not answering.
    static constexpr std::chrono::milliseconds silenceTimeout{500};

    explicit SelectionReader(XcbPrivateConnection& connection);

    // The text in UTF-8; no value when the owner offers none, marks it secret or does not answer.
    std::optional<QString> readPlainText(const QByteArray& selection);

private:
    class TextDecoder;

    // The content for one target, read as UTF-8; no value when the owner refuses or does not answer.
    std::optional<QString> convert(xcb_atom_t selection, xcb_atom_t target);
    std::optional<bool> requestConversion(xcb_atom_t selection, xcb_atom_t target);
    bool readIncrementally(TextDecoder& decoder);
    std::optional<QList<xcb_atom_t>> targets(xcb_atom_t selection);
    // The text target to ask for; no value when the owner offers no plain text.
    std::optional<xcb_atom_t> textTarget(const QList<xcb_atom_t>& offered);
    bool isMarkedSecret(xcb_atom_t selection, const QList<xcb_atom_t>& offered);
    XcbPtr<xcb_get_property_reply_t> takeProperty();
    xcb_atom_t atom(const char* name);

    XcbPrivateConnection& m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    QHash<QByteArray, xcb_atom_t> m_atoms;
};
