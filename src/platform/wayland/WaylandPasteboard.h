#pragma once

#include "platform/BridgedClipboard.h"
#include "platform/Pasteboard.h"
#include "platform/wayland/PipeTransfer.h"

#include <QObject>

#include <map>
#include <memory>

class WaylandConnection;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

// The compositor's clipboard through its clipboard-manager protocol (data control): every
// change is told whichever window has focus, XWayland's included, and what Tavrel copies is
// offered to Wayland and X applications alike. Texts move through pipes on the main thread,
// never waiting on the other program. A compositor may drop the connection of a client it cannot
// pass an offer to (a copy with thousands of types overflows its buffer): Tavrel then connects
// again, and records the copies made meanwhile once the compositor lets it.
class WaylandPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Takes ownership of the manager; the connection must have a seat.
    WaylandPasteboard(std::shared_ptr<WaylandConnection> connection, zwlr_data_control_manager_v1* manager,
                      const PipeLimits& limits = {});
    ~WaylandPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    void readString(TextHandler handler) override;
    void setString(const QString& text) override;
    void describe(DesktopReport& report) const override {
        report.clipboard = DesktopReport::Clipboard::waylandDataControl;
    }

    // The text Tavrel offers while the compositor holds it as the clipboard.
    std::optional<QString> ownText() const { return m_ownSource ? std::optional(m_ownText) : std::nullopt; }
    // Puts the text on the primary selection too, where the compositor has one.
    void setPrimaryString(const QString& text);
    // Asks the bridged clipboard about every copy read before its text is handed on.
    void vetBridgedCopies(std::unique_ptr<BridgedClipboard> bridged) { m_bridged = std::move(bridged); }

private:
    struct Read;

    static void offerAnnounced(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void selectionChanged(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void primaryChanged(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void deviceFinished(void* data, zwlr_data_control_device_v1*);
    static void typeOffered(void* data, zwlr_data_control_offer_v1* offer, const char* type);
    static void sendRequested(void* data, zwlr_data_control_source_v1* source, const char* type,
                              qint32 descriptor);
    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source);

    void attach(std::shared_ptr<WaylandConnection> connection, zwlr_data_control_manager_v1* manager);
    void detach();
    void connectionBroke();
    void reconnect();
    void reconnected();
    void clipboardChanged(zwlr_data_control_offer_v1* offer);
    void dropSource(zwlr_data_control_source_v1* source);
    void dropOffer(zwlr_data_control_offer_v1* offer);
    zwlr_data_control_source_v1* offerText(const QString& text);
    // Starts reading one type of the current offer; false when the pipe cannot be made.
    bool receive(const QByteArray& type, const std::function<void(std::optional<QByteArray>)>& done);
    void readText();
    void deliverLater(quint64 serial, std::optional<QString> text);
    void deliverVetted(quint64 serial, std::optional<QString> text);
    void giveUpRead();

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    const PipeLimits m_limits;
    qint64 m_changeCount = 0;
    std::function<void()> m_changeHandler;
    // Every offer the compositor announced and not yet dropped, with the types it offers.
    std::map<zwlr_data_control_offer_v1*, QList<QByteArray>> m_offers;
    zwlr_data_control_offer_v1* m_current = nullptr;
    // The compositor tells the content there is when the device is made: that is no change.
    bool m_toldInitialContent = false;
    // Every content Tavrel offers and the compositor has not cancelled, with its text.
    std::map<zwlr_data_control_source_v1*, QByteArray> m_sources;
    // Tavrel's own clipboard content while the compositor holds it, and its text.
    zwlr_data_control_source_v1* m_ownSource = nullptr;
    QString m_ownText;
    quint64 m_readSerial = 0;
    TextHandler m_pendingHandler;
    PipeReader* m_reader = nullptr;
    // The connection being made after a break, and how long the next try waits.
    std::shared_ptr<WaylandConnection> m_nextConnection;
    std::chrono::milliseconds m_reconnectDelay;
    bool m_toldOfReconnecting = false;
    std::unique_ptr<BridgedClipboard> m_bridged;
};
