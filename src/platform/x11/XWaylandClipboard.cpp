#include "platform/x11/XWaylandClipboard.h"

#include <cstring>
#include <utility>

namespace {

// Whether the window belongs to the window manager's client: under XWayland that is the
// compositor, whose bridge owns the X clipboard while a Wayland program's copy is on it.
bool isWindowManagers(const XcbPrivateConnection& connection, xcb_window_t window) {
    xcb_connection_t* client = connection.connection();
    constexpr char name[] = "_NET_SUPPORTING_WM_CHECK";
    const XcbPtr<xcb_intern_atom_reply_t> atom{
        xcb_intern_atom_reply(client, xcb_intern_atom(client, 1, std::strlen(name), name), nullptr)};
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const XcbPtr<xcb_get_property_reply_t> property{xcb_get_property_reply(
        client, xcb_get_property(client, 0, connection.root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)};
    if (!property || xcb_get_property_value_length(property.get()) < 4)
        return false;
    const xcb_window_t manager = *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    const uint32_t clientBits = ~xcb_get_setup(client)->resource_id_mask;
    return manager != XCB_NONE && (manager & clientBits) == (window & clientBits);
}

// Tavrel's Wayland side drops a byte-order mark at the start of a text, which its X side keeps.
bool isSameText(QStringView fromX, QStringView fromWayland) {
    if (fromX.startsWith(QChar::ByteOrderMark))
        fromX = fromX.sliced(1);
    return fromX == fromWayland;
}

} // namespace

XWaylandClipboard::XWaylandClipboard(const SelectionReader::Limits& limits)
    : m_readThread(std::make_unique<SelectionReadThread>(
          [this](quint64 serial, const std::optional<QString>& text) {
              QMetaObject::invokeMethod(
                  &m_resultContext,
                  [this, serial, mayRecord = text.has_value()] { deliver(serial, mayRecord); },
                  Qt::QueuedConnection);
          },
          limits)) {
}

XWaylandClipboard::~XWaylandClipboard() {
    m_readThread.reset();
}

void XWaylandClipboard::vet(const QString& text, Verdict verdict) {
    m_verdict = std::move(verdict);
    m_readThread->run(++m_serial,
                      [this, text](SelectionReader& reader) { return vetOnReadingThread(reader, text); });
}

void XWaylandClipboard::cancel() {
    m_verdict = {};
    m_readThread->cancel();
}

// No owner since the start, the bridge (which sway does not let X applications read while a
// Wayland window has the focus), or an owner already matched did not make this copy: the
// compositor's offer is then all there is to it.
std::optional<QString> XWaylandClipboard::vetOnReadingThread(SelectionReader& reader, const QString& text) {
    const std::optional<SelectionReader::Ownership> latest = reader.latestChange();
    if (!latest || latest->owner == XCB_NONE || latest == m_matched ||
        isWindowManagers(reader.connection(), latest->owner))
        return text;
    const std::optional<SelectionReader::Content> content = reader.readClipboardContent(*latest);
    if (!content || !isSameText(content->text, text))
        return std::nullopt;
    m_matched = latest;
    return content->secret ? std::nullopt : std::optional(text);
}

void XWaylandClipboard::deliver(quint64 serial, bool mayRecord) {
    if (serial != m_serial || !m_verdict)
        return;
    std::exchange(m_verdict, {})(mayRecord);
}
