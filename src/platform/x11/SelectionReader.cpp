#include "platform/x11/SelectionReader.h"

#include "platform/x11/X11Session.h"

#include <QStringDecoder>

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <poll.h>

namespace {

constexpr char utf8Target[] = "UTF8_STRING";
constexpr char mimeTextTarget[] = "text/plain;charset=utf-8";
// Password managers mark what they copy with this target and the value "secret".
constexpr char secretHintTarget[] = "x-kde-passwordManagerHint";

bool holdsMoreThan(const xcb_get_property_reply_t& reply, qsizetype room) {
    return reply.bytes_after > 0 || xcb_get_property_value_length(&reply) > room;
}

QByteArrayView valueOf(const xcb_get_property_reply_t& reply) {
    return QByteArrayView(static_cast<const char*>(xcb_get_property_value(&reply)),
                          xcb_get_property_value_length(&reply));
}

} // namespace

// Decodes UTF-8 as it arrives, so that a large text is never held as bytes and as text at once.
class SelectionReader::TextDecoder {
public:
    // Room for the size the owner announces: growing a huge text step by step would move it in
    // memory, and touching moved pages again is slow.
    void reserve(qsizetype bytes) { m_text.reserve(m_decoder.requiredSpace(bytes)); }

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

    // A copied text that starts with U+FEFF is recorded with it, exactly as copied.
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom};
    QString m_text;
    QByteArray m_lastBytes;
};

SelectionReader::SelectionReader(XcbPrivateConnection& connection, int wakeDescriptor, StopCheck shouldStop,
                                 const Limits& limits)
    : m_connection(connection)
    , m_wakeDescriptor(wakeDescriptor)
    , m_shouldStop(std::move(shouldStop))
    , m_limits(limits) {
    // Watching from the start lets the first read tell a change that came after the one it reads.
    prepare();
}

std::optional<QString> SelectionReader::readClipboardText(const std::optional<Ownership>& expected) {
    std::optional<Content> content = read(expected, false);
    if (!content || content->secret)
        return std::nullopt;
    return std::move(content->text);
}

std::optional<SelectionReader::Content> SelectionReader::readClipboardContent(const Ownership& expected) {
    return read(expected, true);
}

std::optional<SelectionReader::Ownership> SelectionReader::latestChange() {
    if (!prepare() || !confirmOwner(std::nullopt))
        return std::nullopt;
    return m_lastSeen;
}

std::optional<SelectionReader::Content> SelectionReader::read(const std::optional<Ownership>& expected,
                                                              bool textOfSecrets) {
    m_deadline = XcbPrivateConnection::Clock::now() + m_limits.deadline;
    if (!prepare())
        return std::nullopt;
    const std::optional<Ownership> ownership = confirmOwner(expected);
    if (!ownership || ownership->owner == XCB_NONE)
        return std::nullopt;
    m_time = ownership->since;
    xcb_connection_t* connection = m_connection.connection();
    // A fresh window for every read: answers that a hung owner sends late go to a window that no
    // longer exists instead of into the next read.
    m_window = m_connection.createPropertyWindow();
    std::optional<Content> content = readOfferedContent(textOfSecrets);
    xcb_destroy_window(connection, m_window);
    xcb_flush(connection);
    m_window = XCB_NONE;
    return content;
}

void SelectionReader::waitForWake() {
    while (XcbPtr<xcb_generic_event_t> event =
               m_connection.nextEvent(XcbPrivateConnection::Clock::time_point::max(), m_wakeDescriptor))
        noteOwnerChange(*event);
    if (m_connection.isUsable())
        return;
    // A broken connection returns at once, and would keep doing so: wait for the wake-up alone.
    pollfd wake{m_wakeDescriptor, POLLIN, 0};
    poll(&wake, 1, -1);
}

// Without XFixes a change of owner in the middle of a read could not be told, and a secret
// could be read from a password manager that took over: such a server's clipboard is not read.
bool SelectionReader::prepare() {
    if (m_watchWindow != XCB_NONE)
        return true;
    if (!m_connection.isUsable())
        return false;
    xcb_connection_t* connection = m_connection.connection();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        qCDebug(lcX11) << "The X server lacks XFixes; the clipboard is not read";
        return false;
    }
    // XFixes serves only clients that have told it which version they speak.
    XcbPtr<xcb_xfixes_query_version_reply_t> version{xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr)};
    if (!version)
        return false;
    m_ownerChangeEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    m_clipboard = atom("CLIPBOARD");
    m_property = atom("TAVREL_SELECTION");
    m_watchWindow = m_connection.createPropertyWindow();
    xcb_xfixes_select_selection_input(connection, m_watchWindow, m_clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return true;
}

// The ownership to read from: the expected one while its owner still holds the clipboard and no
// later change has been told of; the present one when none is expected.
std::optional<SelectionReader::Ownership>
SelectionReader::confirmOwner(const std::optional<Ownership>& expected) {
    xcb_connection_t* connection = m_connection.connection();
    XcbPtr<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_clipboard), nullptr)};
    if (!reply)
        return std::nullopt;
    // Every notification the server sent before this answer is queued by now.
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection)})
        noteOwnerChange(*event);
    if (!expected)
        return Ownership{reply->owner, XCB_CURRENT_TIME};
    if (reply->owner != expected->owner || (m_lastSeen && *m_lastSeen != *expected)) {
        qCDebug(lcX11) << "The clipboard changed owner before the read began";
        return std::nullopt;
    }
    return expected;
}

std::optional<SelectionReader::Content> SelectionReader::readOfferedContent(bool textOfSecrets) {
    const std::optional<QList<xcb_atom_t>> offered = targets();
    if (!offered)
        return std::nullopt;
    const std::optional<xcb_atom_t> target = textTarget(*offered);
    if (!target)
        return std::nullopt;
    const bool secret = isMarkedSecret(*offered);
    if (secret && !textOfSecrets)
        return Content{.text = {}, .secret = true};
    std::optional<QString> text = convert(*target);
    if (!text)
        return std::nullopt;
    return Content{std::move(*text), secret};
}

// The targets the owner offers; an empty list when it does not tell (older owners answer only
// for the text itself); no value when it does not answer.
std::optional<QList<xcb_atom_t>> SelectionReader::targets() {
    const std::optional<bool> delivered = requestConversion(atom("TARGETS"));
    if (!delivered)
        return std::nullopt;
    QList<xcb_atom_t> offered;
    if (!*delivered)
        return offered;
    XcbPtr<xcb_get_property_reply_t> reply = takeProperty(m_limits.maximumBytes);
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

bool SelectionReader::isMarkedSecret(const QList<xcb_atom_t>& offered) {
    if (!offered.contains(atom(secretHintTarget)))
        return false;
    // A hint that cannot be read is taken as set: a password must never be stored by mistake.
    const std::optional<QString> hint = convert(atom(secretHintTarget));
    return !hint || hint->trimmed() == u"secret";
}

std::optional<QString> SelectionReader::convert(xcb_atom_t target) {
    if (requestConversion(target) != true)
        return std::nullopt;
    XcbPtr<xcb_get_property_reply_t> reply = takeProperty(m_limits.maximumBytes);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    if (holdsMoreThan(*reply, m_limits.maximumBytes)) {
        reportTooLarge();
        return std::nullopt;
    }
    TextDecoder decoder;
    if (reply->type == atom("INCR")) {
        // The owner announces at least how many bytes will come.
        const qsizetype announced = reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4
                                        ? *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))
                                        : 0;
        if (announced > m_limits.maximumBytes) {
            reportTooLarge();
            return std::nullopt;
        }
        decoder.reserve(announced);
        if (!readIncrementally(decoder))
            return std::nullopt;
    } else {
        decoder.append(valueOf(*reply));
    }
    return std::move(decoder).take();
}

// True when the owner put the content on the property, false when it refused, no value when it
// did not answer in time.
std::optional<bool> SelectionReader::requestConversion(xcb_atom_t target) {
    xcb_convert_selection(m_connection.connection(), m_window, m_clipboard, target, m_property, m_time);
    const xcb_window_t window = m_window;
    XcbPtr<xcb_generic_event_t> event = awaitEvent([window](const xcb_generic_event_t& candidate) {
        return (candidate.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
               reinterpret_cast<const xcb_selection_notify_event_t&>(candidate).requestor == window;
    });
    if (!event)
        return std::nullopt;
    return reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property != XCB_ATOM_NONE;
}

// Large contents come in chunks: each deletion of the property asks the owner for the next one,
// and an empty chunk ends the transfer. The silence limit runs from the last chunk, so that any
// size arrives as long as the owner keeps going, until the deadline.
bool SelectionReader::readIncrementally(TextDecoder& decoder) {
    qsizetype received = 0;
    const xcb_window_t window = m_window;
    const xcb_atom_t property = m_property;
    for (;;) {
        XcbPtr<xcb_generic_event_t> event =
            awaitEvent([window, property](const xcb_generic_event_t& candidate) {
                if ((candidate.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(candidate);
                return notify.window == window && notify.atom == property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            });
        if (!event) {
            qCDebug(lcX11) << "The clipboard's transfer ended after" << received << "bytes";
            return false;
        }
        const qsizetype room = m_limits.maximumBytes - received;
        XcbPtr<xcb_get_property_reply_t> reply = takeProperty(room);
        if (!reply)
            return false;
        if (holdsMoreThan(*reply, room)) {
            reportTooLarge();
            return false;
        }
        const QByteArrayView chunk = valueOf(*reply);
        if (chunk.isEmpty())
            return true;
        decoder.append(chunk);
        received += chunk.size();
    }
}

// The next event the predicate accepts; null when the owner is silent too long, the deadline
// passes, the read is stopped, the connection breaks or the clipboard changes owner.
XcbPtr<xcb_generic_event_t> SelectionReader::awaitEvent(const EventPredicate& wanted) {
    const auto until = std::min(XcbPrivateConnection::Clock::now() + m_limits.silence, m_deadline);
    while (!m_shouldStop()) {
        XcbPtr<xcb_generic_event_t> event = m_connection.nextEvent(until, m_wakeDescriptor);
        if (!event) {
            if (XcbPrivateConnection::Clock::now() >= until)
                qCDebug(lcX11) << (until == m_deadline ? "The clipboard's owner did not finish in time"
                                                       : "The clipboard's owner did not answer in time");
            return nullptr;
        }
        // The server tells this connection of a new owner before passing on anything the new
        // owner sends, so nothing of its content is ever taken for the old owner's.
        if (noteOwnerChange(*event)) {
            qCDebug(lcX11) << "The clipboard changed owner during the read";
            return nullptr;
        }
        if (wanted(*event))
            return event;
    }
    return nullptr;
}

// True for a notification that the clipboard has a new owner, which is then the latest seen.
bool SelectionReader::noteOwnerChange(const xcb_generic_event_t& event) {
    if (!m_ownerChangeEvent || (event.response_type & 0x7f) != *m_ownerChangeEvent)
        return false;
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.selection != m_clipboard)
        return false;
    m_lastSeen = Ownership{notify.owner, notify.selection_timestamp};
    return true;
}

// The one failure the user is told of: the copy would otherwise be missing without a trace.
void SelectionReader::reportTooLarge() const {
    std::fprintf(stderr, "Tavrel: a copied text of more than %lld MiB was not recorded\n",
                 static_cast<long long>(m_limits.maximumBytes >> 20));
}

// Reads the property and deletes it once read whole, which is also how an incremental transfer
// moves on. Asking for a little more than the room tells whether there is more.
XcbPtr<xcb_get_property_reply_t> SelectionReader::takeProperty(qsizetype room) {
    xcb_connection_t* connection = m_connection.connection();
    const auto words =
        static_cast<uint32_t>(std::min<qsizetype>(room / 4 + 1, std::numeric_limits<uint32_t>::max() / 4));
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), &error)};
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
