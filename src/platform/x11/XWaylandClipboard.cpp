#include "platform/x11/XWaylandClipboard.h"

#include <utility>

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

// An owner already matched, or none since the start, did not make this copy: the compositor's
// offer is then all there is to the copy. A Wayland copy that the bridge passed to X is read
// back through the bridge and matches too.
std::optional<QString> XWaylandClipboard::vetOnReadingThread(SelectionReader& reader, const QString& text) {
    const std::optional<SelectionReader::Ownership> latest = reader.latestChange();
    if (!latest || latest->owner == XCB_NONE || latest == m_matched)
        return text;
    const std::optional<SelectionReader::Content> content = reader.readClipboardContent(*latest);
    if (!content || content->text != text)
        return std::nullopt;
    m_matched = latest;
    return content->secret ? std::nullopt : std::optional(text);
}

void XWaylandClipboard::deliver(quint64 serial, bool mayRecord) {
    if (serial != m_serial || !m_verdict)
        return;
    std::exchange(m_verdict, {})(mayRecord);
}
