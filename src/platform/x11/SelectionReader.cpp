#include "platform/x11/SelectionReader.h"

#include "platform/x11/X11Session.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr char utf8Target[] = "UTF8_STRING";
constexpr char mimeTextTarget[] = "text/plain;charset=utf-8";
// Password managers mark what they copy with this target and the value "secret".
constexpr char secretHintTarget[] = "x-kde-passwordManagerHint";

} // namespace

// Decodes UTF-8 as it arrives, so that a large text is never held as bytes and as text at once.
class SelectionReader::TextDecoder {
public:
    // Room for the size the owner announces, up to a sane bound: growing a huge text step by
    // step would move it in memory, and touching moved pages again is slow.
    void reserve(qsizetype bytes) {
        m_text.reserve(m_decoder.requiredSpace(std::min(bytes, maximumReserve)));
    }

    void append(QByteArrayView chunk) {
        const qsizetype decoded = m_text.size();
        m_text.resize(decoded + m_decoder.requiredSpace(chunk.size()));
        const QChar* const end = m_decoder.appendToBuffer(m_text.data() + decoded, chunk);
        m_text.resize(end - m_text.constData());
        m_lastBytes.append(chunk.last(std::min<qsizetype>(chunk.size(), 3)));
        m_lastBytes = m_lastBytes.right(3);
    }

    // A text cut off inside a character ends in one replacement character, as a whole read would.
    QString take() && {
        if (endsInsideCharacter(m_lastBytes))
            m_text.append(QChar::ReplacementCharacter);
        m_text.squeeze();
        return std::move(m_text);
    }

private:
    static constexpr qsizetype maximumReserve = qsizetype(256) << 20;

    static bool endsInsideCharacter(QByteArrayView bytes) {
        for (qsizetype back = 1; back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xc0) == 0x80)
                continue;
            const int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
            return length > back;
        }
        return false;
    }

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_text;
    QByteArray m_lastBytes;
};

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
            text = convert(selectionAtom, *target);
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
    const std::optional<QString> hint = convert(selection, atom(secretHintTarget));
    return !hint || hint->trimmed() == u"secret";
}

std::optional<QString> SelectionReader::convert(xcb_atom_t selection, xcb_atom_t target) {
    if (requestConversion(selection, target) != true)
        return std::nullopt;
    XcbPtr<xcb_get_property_reply_t> reply = takeProperty();
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    TextDecoder decoder;
    if (reply->type == atom("INCR")) {
        // The owner announces at least how many bytes will come.
        if (reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
            decoder.reserve(*static_cast<const uint32_t*>(xcb_get_property_value(reply.get())));
        if (!readIncrementally(decoder))
            return std::nullopt;
    } else {
        decoder.append(QByteArrayView(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                      xcb_get_property_value_length(reply.get())));
    }
    return std::move(decoder).take();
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
bool SelectionReader::readIncrementally(TextDecoder& decoder) {
    qsizetype received = 0;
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
            qCDebug(lcX11) << "The selection owner stopped after" << received << "bytes";
            return false;
        }
        XcbPtr<xcb_get_property_reply_t> reply = takeProperty();
        if (!reply)
            return false;
        const int length = xcb_get_property_value_length(reply.get());
        if (length == 0)
            return true;
        decoder.append(QByteArrayView(static_cast<const char*>(xcb_get_property_value(reply.get())), length));
        received += length;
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
