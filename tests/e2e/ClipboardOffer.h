#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class WaylandConnection;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_source_v1;

// Puts data on the compositor's clipboard through its clipboard-manager protocol, as a password
// manager or any other client may, and serves it until another copy replaces it.
class ClipboardOffer : public QObject {
    Q_OBJECT
public:
    using Representation = std::pair<QByteArray, QByteArray>;

    // Null when the compositor has no clipboard-manager protocol or no seat.
    static std::unique_ptr<ClipboardOffer> create(WaylandConnection& connection);
    ~ClipboardOffer() override;

    // Offers each representation (MIME type, content) as the clipboard's content.
    void offer(QList<Representation> representations);

Q_SIGNALS:
    // A reader asked for a representation; it has been written.
    void sent(const QByteArray& mimeType);
    // Another copy took the clipboard.
    void replaced();

private:
    ClipboardOffer(WaylandConnection& connection, zwlr_data_control_manager_v1* manager,
                   zwlr_data_control_device_v1* device);
    void send(const char* mimeType, int fd);
    static void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1* source);

    WaylandConnection& m_connection;
    zwlr_data_control_manager_v1* m_manager;
    zwlr_data_control_device_v1* m_device;
    zwlr_data_control_source_v1* m_source = nullptr;
    QList<Representation> m_representations;
};
