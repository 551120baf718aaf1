/*
 * Serves the clipboard over the compositor's data-control protocol, both reading what others copy
 * and offering Tavrel's own text. An announced offer collects its types in m_offers until a
 * selection event makes it m_current; the change handler then runs, and readString() fetches the
 * text through a pipe. Each read carries a serial, and deliverLater() drops a result whose serial
 * is no longer the newest. Texts set here stay in m_sources, from which sendRequested() answers
 * each paste until the compositor cancels the source. When the connection breaks, a new one is
 * opened beside the old and replaces it only once its globals are known.
 */
#include "platform/wayland/WaylandPasteboard.h"

#include "model/UserNotice.h"
#include "platform/wayland/DataControl.h"
#include "platform/wayland/WaylandConnection.h"

#include "protocols/data-control-client.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// A password manager adds this type to its copy; readText() reads its content before it touches
// the text.
constexpr char secretHintType[] = "x-kde-passwordManagerHint";
// The plain text types Tavrel reads, the preferred first; all carry UTF-8.
const QList<QByteArray> textTypes{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
// What Tavrel offers: the types Wayland and X applications ask for.
const QList<QByteArray> offeredTypes{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT",
                                     "STRING"};

// The wait doubles with each break: 500, 1000, 2000, 4000, then 8000 ms from there on. An
// announced selection sets it back to 500.
constexpr std::chrono::milliseconds firstReconnectDelay{500};
constexpr std::chrono::milliseconds longestReconnectDelay{8000};

// The order of textTypes decides, not that of the offer: "text/plain" offered before "UTF8_STRING"
// still gives "UTF8_STRING".
std::optional<QByteArray> textTypeOf(const QList<QByteArray>& offered) {
    for (const QByteArray& type : textTypes)
        if (offered.contains(type))
            return type;
    return std::nullopt;
}

} // namespace

WaylandPasteboard::WaylandPasteboard(std::shared_ptr<WaylandConnection> connection,
                                     zwlr_data_control_manager_v1* manager, const PipeLimits& limits)
    : m_limits(limits)
    , m_reconnectDelay(firstReconnectDelay) {
    // Connected here and not in attach(), since reconnect() connects the signal for later
    // connections itself; doing both would start two tries for one break.
    connect(connection.get(), &WaylandConnection::broken, this, &WaylandPasteboard::connectionBroke);
    attach(std::move(connection), manager);
}

WaylandPasteboard::~WaylandPasteboard() {
    detach();
}

void WaylandPasteboard::attach(std::shared_ptr<WaylandConnection> connection,
                               zwlr_data_control_manager_v1* manager) {
    static const zwlr_data_control_device_v1_listener listener = {
        .data_offer = offerAnnounced,
        .selection = selectionChanged,
        .finished = deviceFinished,
        .primary_selection = primaryChanged,
    };
    m_connection = std::move(connection);
    m_manager = manager;
    // The connection must have a seat by now: the device belongs to it. The manager is owned from
    // here on and destroyed in detach().
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    m_connection->flush();
}

// Everything made on the connection goes with it; a read under way ends without a text.
void WaylandPasteboard::detach() {
    giveUpRead();
    // dropOffer() also takes the current offer out of m_offers, so the loop below does not destroy
    // it a second time.
    dropOffer(std::exchange(m_current, nullptr));
    while (!m_offers.empty())
        dropOffer(m_offers.begin()->first);
    while (!m_sources.empty())
        dropSource(m_sources.begin()->first);
    if (m_device)
        zwlr_data_control_device_v1_destroy(std::exchange(m_device, nullptr));
    zwlr_data_control_manager_v1_destroy(m_manager);
    m_connection->flush();
}

// Waits a little before each try, longer after each failure: the offer that ended the
// connection is still the clipboard until another copy replaces it, and ends every new one.
void WaylandPasteboard::connectionBroke() {
    giveUpRead();
    if (!std::exchange(m_toldOfReconnecting, true))
        UserNotice::say(
            QStringLiteral("the Wayland compositor closed the connection Tavrel reads its clipboard "
                           "on; Tavrel connects again and records the copies made from then on"));
    QTimer::singleShot(m_reconnectDelay, this, &WaylandPasteboard::reconnect);
    m_reconnectDelay = std::min(2 * m_reconnectDelay, longestReconnectDelay);
}

void WaylandPasteboard::reconnect() {
    m_nextConnection = WaylandConnection::openLater();
    if (!m_nextConnection) {
        UserNotice::say(
            QStringLiteral("the Wayland compositor takes no connection; copies are no longer recorded"));
        return;
    }
    // ready() comes from a later turn of the event loop, so connecting after openLater() misses
    // nothing.
    connect(m_nextConnection.get(), &WaylandConnection::ready, this, &WaylandPasteboard::reconnected);
    connect(m_nextConnection.get(), &WaylandConnection::broken, this, &WaylandPasteboard::connectionBroke);
}

// What is on the clipboard by now was copied while Tavrel was away: it is news.
void WaylandPasteboard::reconnected() {
    zwlr_data_control_manager_v1* manager = DataControl::bind(*m_nextConnection);
    if (!manager || !m_nextConnection->seat()) {
        UserNotice::say(QStringLiteral("the Wayland compositor no longer offers its clipboard; copies are no "
                                       "longer recorded"));
        return;
    }
    // The old proxies must go while m_connection still holds the connection they were made on;
    // attach() then replaces both the connection and the manager.
    detach();
    m_toldInitialContent = true;
    attach(std::exchange(m_nextConnection, nullptr), manager);
}

bool WaylandPasteboard::observeChanges(std::function<void()> handler) {
    m_changeHandler = std::move(handler);
    return true;
}

void WaylandPasteboard::readString(TextHandler handler) {
    giveUpRead();
    // A new serial makes deliveries still queued for an earlier read fall away, so this handler
    // cannot receive an older text.
    const quint64 serial = ++m_readSerial;
    m_pendingHandler = std::move(handler);
    // Tavrel's own text is answered from memory, without a pipe and without vetting.
    if (m_ownSource)
        deliverLater(serial, m_ownText);
    else if (!m_current)
        deliverLater(serial, std::nullopt);
    else
        readText();
}

void WaylandPasteboard::setString(const QString& text) {
    if (!m_device)
        return;
    // Tavrel's own text raises the count as well, but the change handler is not called for it.
    ++m_changeCount;
    giveUpRead();
    // An earlier source of Tavrel's stays in m_sources until its cancellation arrives. As
    // m_ownSource already names the new one by then, dropping the old leaves it alone.
    m_ownSource = offerText(text);
    m_ownText = text;
    zwlr_data_control_device_v1_set_selection(m_device, m_ownSource);
    m_connection->flush();
}

void WaylandPasteboard::setPrimaryString(const QString& text) {
    // The primary selection came with version 2 of the protocol; requesting it from an older
    // manager would be an error that ends the whole connection.
    if (!m_device || !DataControl::hasPrimarySelection(m_manager))
        return;
    zwlr_data_control_device_v1_set_primary_selection(m_device, offerText(text));
    m_connection->flush();
}

zwlr_data_control_source_v1* WaylandPasteboard::offerText(const QString& text) {
    static const zwlr_data_control_source_v1_listener listener = {
        .send = sendRequested,
        .cancelled = sourceCancelled,
    };
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    // The types must be offered before the source is set as a selection: the protocol forbids
    // adding more afterwards.
    for (const QByteArray& type : offeredTypes)
        zwlr_data_control_source_v1_offer(source, type.constData());
    // Each source keeps its own bytes, so a clipboard text and a primary text can differ and both
    // still be pasted.
    m_sources.emplace(source, text.toUtf8());
    return source;
}

// The text, after the secret hint when there is one: a hint that cannot be read counts as set,
// since a password must never be stored by mistake.
void WaylandPasteboard::readText() {
    const QList<QByteArray>& offered = m_offers[m_current];
    const std::optional<QByteArray> type = textTypeOf(offered);
    const quint64 serial = m_readSerial;
    // Type and serial are captured by value, because this may run only after the hint has been
    // read. A new selection in between ends the hint's reader, so m_current is still the same
    // offer then.
    auto readPlainText = [this, serial, type] {
        const bool started = receive(*type, [this, serial](std::optional<QByteArray> bytes) {
            deliverVetted(serial, bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt);
        });
        if (!started)
            deliverLater(serial, std::nullopt);
    };
    if (!type) {
        deliverLater(serial, std::nullopt);
    } else if (!offered.contains(secretHintType)) {
        readPlainText();
    } else {
        const bool started =
            receive(secretHintType, [this, serial, readPlainText](std::optional<QByteArray> hint) {
                // Surrounding white space does not count: "secret" followed by a line break is
                // still a secret. Any other hint that could be read lets the text through.
                if (!hint || hint->trimmed() == "secret")
                    deliverLater(serial, std::nullopt);
                else
                    readPlainText();
            });
        if (!started)
            deliverLater(serial, std::nullopt);
    }
}

// Asks the owner of the current offer to write one type into a pipe. On false no pipe was made and
// done is not called, so the caller must answer the read itself.
bool WaylandPasteboard::receive(const QByteArray& type,
                                const std::function<void(std::optional<QByteArray>)>& done) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    zwlr_data_control_offer_v1_receive(m_current, type.constData(), ends[1]);
    // The request carries a duplicate of the write end. Tavrel's own copy is closed next, or the
    // reader would never see the end of the data.
    m_connection->flush();
    ::close(ends[1]);
    m_reader = new PipeReader(ends[0], m_limits, this);
    connect(m_reader, &PipeTransfer::finished, this, [this, reader = m_reader, done](bool complete) {
        if (reader != m_reader)
            return;
        // Cleared before done runs, because done may start the next read: after the hint comes the
        // text, and its reader must not be wiped out here.
        m_reader = nullptr;
        if (reader->isTooLarge())
            std::fprintf(stderr, "Tavrel: a copied text of more than %lld MiB was not recorded\n",
                         static_cast<long long>(m_limits.maximumBytes >> 20));
        done(complete ? std::optional(reader->takeBytes()) : std::nullopt);
    });
    return true;
}

void WaylandPasteboard::deliverLater(quint64 serial, std::optional<QString> text) {
    // The handler runs in a later turn of the loop, not inside readString(). It is taken out
    // before the call, so it gets one answer at most and may itself start another read.
    QTimer::singleShot(0, this, [this, serial, text = std::move(text)] {
        if (serial != m_readSerial || !m_pendingHandler)
            return;
        std::exchange(m_pendingHandler, {})(text);
    });
}

void WaylandPasteboard::deliverVetted(quint64 serial, std::optional<QString> text) {
    // Where m_bridged is set, a text that came through the pipe needs its consent; a refusal
    // reaches the handler as no text.
    if (!m_bridged || !text) {
        deliverLater(serial, std::move(text));
        return;
    }
    m_bridged->vet(*text, [this, serial, text](bool mayRecord) {
        deliverLater(serial, mayRecord ? text : std::nullopt);
    });
}

// The running read, if any, ends without a text.
void WaylandPasteboard::giveUpRead() {
    if (m_bridged)
        m_bridged->cancel();
    if (m_reader) {
        PipeReader* reader = std::exchange(m_reader, nullptr);
        // Disconnected first, so that a reader given up on cannot report a result any more.
        reader->disconnect(this);
        reader->deleteLater();
    }
    if (m_pendingHandler)
        deliverLater(m_readSerial, std::nullopt);
}

void WaylandPasteboard::clipboardChanged(zwlr_data_control_offer_v1* offer) {
    // A null offer means an empty clipboard. It counts as a change like any other, and a read then
    // gives no text.
    dropOffer(std::exchange(m_current, offer));
    // What was on the clipboard at start-up is kept for reading but not reported as a copy. After
    // a reconnection the flag is already true, so the first content is reported.
    if (!std::exchange(m_toldInitialContent, true))
        return;
    ++m_changeCount;
    giveUpRead();
    if (m_changeHandler)
        m_changeHandler();
}

void WaylandPasteboard::dropOffer(zwlr_data_control_offer_v1* offer) {
    if (!offer)
        return;
    m_offers.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
}

void WaylandPasteboard::dropSource(zwlr_data_control_source_v1* source) {
    // Once the own source is gone, readString() stops answering from m_ownText and turns to the
    // current offer.
    if (source == m_ownSource)
        m_ownSource = nullptr;
    m_sources.erase(source);
    zwlr_data_control_source_v1_destroy(source);
}

void WaylandPasteboard::offerAnnounced(void* data, zwlr_data_control_device_v1*,
                                       zwlr_data_control_offer_v1* offer) {
    static const zwlr_data_control_offer_v1_listener listener = {.offer = typeOffered};
    auto* self = static_cast<WaylandPasteboard*>(data);
    // The entry must exist before the types arrive, since typeOffered() ignores offers it does not
    // find.
    self->m_offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &listener, data);
    // An offer of thousands of types may overflow what the compositor can send: it then drops
    // this client, but only once the client speaks again.
    self->m_connection->ping();
}

void WaylandPasteboard::typeOffered(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto& offers = static_cast<WaylandPasteboard*>(data)->m_offers;
    // At most 256 types are kept for an offer, which bounds the memory a single copy can take;
    // later ones are dropped.
    if (auto found = offers.find(offer); found != offers.end() && found->second.size() < 256)
        found->second.append(type);
}

// The compositor cancels Tavrel's own content before it announces another's, so a content
// announced while Tavrel's is live is Tavrel's own: no news.
void WaylandPasteboard::selectionChanged(void* data, zwlr_data_control_device_v1*,
                                         zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandPasteboard*>(data);
    // The connection took the compositor's offer whole: it holds.
    self->m_reconnectDelay = firstReconnectDelay;
    if (self->m_ownSource) {
        // While Tavrel's text is the clipboard no offer is needed, as reads come from m_ownText.
        // Setting the flag makes the next foreign copy count as news.
        self->dropOffer(std::exchange(self->m_current, nullptr));
        self->dropOffer(offer);
        self->m_toldInitialContent = true;
        return;
    }
    self->clipboardChanged(offer);
}

void WaylandPasteboard::primaryChanged(void* data, zwlr_data_control_device_v1*,
                                       zwlr_data_control_offer_v1* offer) {
    // The primary selection is not read, but its offers are announced like the others and would
    // pile up in m_offers if they were not dropped.
    static_cast<WaylandPasteboard*>(data)->dropOffer(offer);
}

void WaylandPasteboard::deviceFinished(void* data, zwlr_data_control_device_v1* device) {
    auto* self = static_cast<WaylandPasteboard*>(data);
    std::fputs("Tavrel: the compositor withdrew its clipboard; copies are no longer recorded\n", stderr);
    self->giveUpRead();
    zwlr_data_control_device_v1_destroy(device);
    // Without a device, setString() and setPrimaryString() do nothing.
    self->m_device = nullptr;
}

void WaylandPasteboard::sendRequested(void* data, zwlr_data_control_source_v1* source, const char*,
                                      qint32 descriptor) {
    auto* self = static_cast<WaylandPasteboard*>(data);
    const auto found = self->m_sources.find(source);
    if (found == self->m_sources.end()) {
        ::close(descriptor);
        // Closing the descriptor lets the application that asked see the end of the data instead
        // of waiting for it.
        return;
    }
    // The requested type is ignored, since every offered type carries the same UTF-8 bytes.
    new PipeWriter(descriptor, found->second, self->m_limits, self);
}

void WaylandPasteboard::sourceCancelled(void* data, zwlr_data_control_source_v1* source) {
    static_cast<WaylandPasteboard*>(data)->dropSource(source);
}
