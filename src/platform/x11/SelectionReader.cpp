#include "platform/x11/SelectionReader.h"

#include "platform/x11/X11Session.h"

#include <cstring>
#include <limits>

namespace {

constexpr char utf8Target[] = "UTF8_STRING";
constexpr char mimeTextTarget[] = "text/plain;charset=utf-8";
// Password managers mark what they copy with this target and the value "secret".
constexpr char secretHintTarget[] = "x-kde-passwordManagerHint";

} // namespace

SelectionReader::SelectionReader(XcbPrivateConnection& connection)
    : m_connection(connection) {
}

std::optional<QString> SelectionReader::readPlainText(const QByteArray& selection) {
    if (!m_connection.isUsable())
        return std::nullopt;
    xcb_connection_t* connection = m_connection.connection();
    // A fresh window for every read: answers that a hung owner sends late go to a window that no
    // longer exists instead of into the next read.
    m_window = m_connection.createPropertyWindow();
    m_property = atom("TAVREL_SELECTION");
    const xcb_atom_t selectionAtom = atom(selection.constData());
    std::optional<QString> text;
    if (const std::optional<QList<xcb_atom_t>> offered = targets(selectionAtom)) {
        const std::optional<xcb_atom_t> target = textTarget(*offered);
        if (target && !isMarkedSecret(selectionAtom, *offered)) {
            if (const std::optional<QByteArray> bytes = convert(selectionAtom, *target))
                text = QString::fromUtf8(*bytes);
        }
    }
    xcb_destroy_window(connection, m_window);
    xcb_flush(connection);
    m_window = XCB_NONE;
    return text;
}

// The targets the owner offers; an empty list when it does not tell (older owners answer only
// for the text itself); no value when it does not answer.
std::optional<QList<xcb_atom_t>> SelectionReader::targets(xcb_atom_t selection) {
    const std::optional<bool> delivered = requestConversion(selection, atom("TARGETS"));
    if (!delivered)
        return std::nullopt;
    QList<xcb_atom_t> offered;
    if (!*delivered)
        return offered;
    XcbPtr<xcb_get_property_reply_t> reply = takeProperty();
    if (!reply || reply->format != 32)
        return offered;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return QList<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<xcb_atom_t> SelectionReader::textTarget(const QList<xcb_atom_t>& offered) {
    if (offered.isEmpty() || offered.contains(atom(utf8Target)))
        return atom(utf8Target);
    if (offered.contains(atom(mimeTextTarget)))
        return atom(mimeTextTarget);
    return std::nullopt;
}

bool SelectionReader::isMarkedSecret(xcb_atom_t selection, const QList<xcb_atom_t>& offered) {
    if (!offered.contains(atom(secretHintTarget)))
        return false;
    // A hint that cannot be read is taken as set: a password must never be stored by mistake.
    const std::optional<QByteArray> hint = convert(selection, atom(secretHintTarget));
    return !hint || hint->trimmed() == "secret";
}

std::optional<QByteArray> SelectionReader::convert(xcb_atom_t selection, xcb_atom_t target) {
    if (requestConversion(selection, target) != true)
        return std::nullopt;
    XcbPtr<xcb_get_property_reply_t> reply = takeProperty();
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    if (reply->type == atom("INCR"))
        return readIncrementally();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// True when the owner put the content on the property, false when it refused, no value when it
// did not answer in time.
std::optional<bool> SelectionReader::requestConversion(xcb_atom_t selection, xcb_atom_t target) {
    xcb_convert_selection(m_connection.connection(), m_window, selection, target, m_property,
                          XCB_CURRENT_TIME);
    const xcb_window_t window = m_window;
    XcbPtr<xcb_generic_event_t> event = m_connection.waitForEvent(
        [window](const xcb_generic_event_t& candidate) {
            return (candidate.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t&>(candidate).requestor == window;
        },
        silenceTimeout);
    if (!event) {
        qCDebug(lcX11) << "The selection owner did not answer in time";
        return std::nullopt;
    }
    return reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property != XCB_ATOM_NONE;
}

// Large contents come in chunks: each deletion of the property asks the owner for the next one,
// and an empty chunk ends the transfer. The timeout runs from the last chunk, not from the start,
// so that any size arrives as long as the owner keeps going.
std::optional<QByteArray> SelectionReader::readIncrementally() {
    QByteArray content;
    const xcb_window_t window = m_window;
    const xcb_atom_t property = m_property;
    for (;;) {
        XcbPtr<xcb_generic_event_t> event = m_connection.waitForEvent(
            [window, property](const xcb_generic_event_t& candidate) {
                if ((candidate.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(candidate);
                return notify.window == window && notify.atom == property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            silenceTimeout);
        if (!event) {
            qCDebug(lcX11) << "The selection owner stopped after" << content.size() << "bytes";
            return std::nullopt;
        }
        XcbPtr<xcb_get_property_reply_t> reply = takeProperty();
        if (!reply)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        if (length == 0)
            return content;
        content.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }
}

// Reads the whole property and deletes it, which is also how an incremental transfer moves on.
XcbPtr<xcb_get_property_reply_t> SelectionReader::takeProperty() {
    xcb_connection_t* connection = m_connection.connection();
    constexpr uint32_t wholeProperty = std::numeric_limits<uint32_t>::max() / 4;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, wholeProperty),
        &error)};
    std::free(error);
    return reply;
}

xcb_atom_t SelectionReader::atom(const char* name) {
    if (const auto found = m_atoms.constFind(name); found != m_atoms.cend())
        return *found;
    xcb_connection_t* connection = m_connection.connection();
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), &error)};
    std::free(error);
    if (!reply)
        return XCB_ATOM_NONE;
    m_atoms.insert(name, reply->atom);
    return reply->atom;
}
