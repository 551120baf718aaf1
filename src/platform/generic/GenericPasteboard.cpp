#include "platform/generic/GenericPasteboard.h"

#include <QClipboard>
#include <QMimeData>

#include <utility>

namespace {

// Password managers mark what they copy with this type; such copies are never read.
const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace

GenericPasteboard::GenericPasteboard(QClipboard& clipboard)
    : m_clipboard(clipboard)
    , m_dataChanged(QObject::connect(&clipboard, &QClipboard::dataChanged, [this] { countChange(); })) {
}

GenericPasteboard::~GenericPasteboard() {
    QObject::disconnect(m_dataChanged);
}

// Qt's signal is the only way the counter moves, so telling of it is as good as polling it.
bool GenericPasteboard::observeChanges(std::function<void()> handler) {
    m_changeHandler = std::move(handler);
    return true;
}

void GenericPasteboard::readString(TextHandler handler) {
    QMetaObject::invokeMethod(
        &m_context, [handler = std::move(handler), text = plainText()] { handler(text); },
        Qt::QueuedConnection);
}

std::optional<QString> GenericPasteboard::plainText() const {
    const QMimeData* content = m_clipboard.mimeData();
    if (!content || !content->hasText() || content->data(passwordManagerHint) == "secret")
        return std::nullopt;
    return content->text();
}

void GenericPasteboard::setString(const QString& text) {
    ++m_changeCount;
    m_isWriting = true;
    m_clipboard.setText(text);
    m_isWriting = false;
}

void GenericPasteboard::countChange() {
    if (m_isWriting)
        return;
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}
