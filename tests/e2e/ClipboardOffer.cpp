/*
 * Puts a list of representations on the Wayland clipboard through the wlr data-control protocol
 * and serves them on request. create() binds the manager and gets a device for the seat, and
 * offer() announces the types and sets the selection. The content itself moves later: the
 * compositor sends a type and a file descriptor, and send() writes the matching bytes from the
 * stored list, so this object and its connection must stay alive and dispatched while others
 * paste.
 */
#include "ClipboardOffer.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/data-control-client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// The device tells of every clipboard change, this offer's own too; they are not read here.
void ignoreOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {
}

// An offer that was announced belongs to this client, so it is destroyed here or it would pile up
// with each clipboard change. Null means that the selection is empty.
void dropOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}

void ignoreFinished(void*, zwlr_data_control_device_v1*) {
}

const zwlr_data_control_device_v1_listener deviceListener = {
    .data_offer = ignoreOffer,
    .selection = dropOffer,
    .finished = ignoreFinished,
    .primary_selection = dropOffer,
};

// A pipe may take only part of the content: of 100000 bytes a first write might accept 65536, and
// the loop goes on with the other 34464. An interrupted write is repeated; any other failure ends
// it.
bool writeAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

// Gives null without a seat or when the compositor does not provide the manager, so callers have
// to check the result.
std::unique_ptr<ClipboardOffer> ClipboardOffer::create(WaylandConnection& connection) {
    if (!connection.seat())
        return nullptr;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        connection.bind(zwlr_data_control_manager_v1_interface, 1));
    if (!manager)
        return nullptr;
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(manager, connection.seat());
    return std::unique_ptr<ClipboardOffer>(new ClipboardOffer(connection, manager, device));
}

ClipboardOffer::ClipboardOffer(WaylandConnection& connection, zwlr_data_control_manager_v1* manager,
                               zwlr_data_control_device_v1* device)
    : m_connection(connection)
    , m_manager(manager)
    , m_device(device) {
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
}

ClipboardOffer::~ClipboardOffer() {
    // There is a source only once offer() has run.
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    zwlr_data_control_device_v1_destroy(m_device);
    zwlr_data_control_manager_v1_destroy(m_manager);
}

void ClipboardOffer::offer(QList<Representation> representations) {
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const zwlr_data_control_source_v1_listener listener = {.send = onSend, .cancelled = onCancelled};
    // Stored before anything is announced, since send() looks the content up here whenever a
    // request comes.
    m_representations = std::move(representations);
    m_source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(m_source, &listener, this);
    qsizetype offered = 0;
    for (const Representation& representation : std::as_const(m_representations)) {
        zwlr_data_control_source_v1_offer(m_source, representation.first.constData());
        // A long list goes in batches the compositor has taken: a full socket would end the connection.
        if (++offered % 200 == 0)
            m_connection.roundTrip(std::chrono::seconds(5));
    }
    // Comes last, because the protocol forbids adding types to a source that is already the
    // selection.
    zwlr_data_control_device_v1_set_selection(m_device, m_source);
}

void ClipboardOffer::send(const char* mimeType, int fd) {
    const auto found =
        std::find_if(m_representations.cbegin(), m_representations.cend(),
                     [&](const Representation& representation) { return representation.first == mimeType; });
    if (found != m_representations.cend())
        writeAll(fd, found->second);
    // The descriptor is owned here, and closing it tells the reader that the content is complete.
    // An unknown type thus yields empty content instead of a reader that waits forever, and sent()
    // is emitted for it too.
    close(fd);
    Q_EMIT sent(mimeType);
}

void ClipboardOffer::onSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
    static_cast<ClipboardOffer*>(data)->send(mimeType, fd);
}

void ClipboardOffer::onCancelled(void* data, zwlr_data_control_source_v1*) {
    // The compositor cancels a source when another takes its place; the source itself is kept
    // until the destructor.
    Q_EMIT static_cast<ClipboardOffer*>(data)->replaced();
}
