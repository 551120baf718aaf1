#include "platform/fake/FakePasteboard.h"

#include "platform/fake/FakeEventLog.h"

#include <utility>

FakePasteboard::FakePasteboard(FakeEventLog& log)
    : m_log(log) {
}

bool FakePasteboard::observeChanges(std::function<void()> handler) {
    if (!m_tellsOfChanges)
        return false;
    m_changeHandler = std::move(handler);
    return true;
}

void FakePasteboard::readString(TextHandler handler) {
    ++m_stringReads;
    abandonHeldRead();
    if (m_holdsReads)
        m_heldRead = HeldRead{std::move(handler), m_text};
    else
        answer(handler, m_text);
}

void FakePasteboard::releaseRead() {
    if (!m_heldRead)
        return;
    HeldRead read = std::move(*m_heldRead);
    m_heldRead.reset();
    answer(read.handler, std::move(read.text));
}

void FakePasteboard::setString(const QString& text) {
    abandonHeldRead();
    ++m_changeCount;
    m_text = text;
    m_writtenTexts.append(text);
    m_log.record(QStringLiteral("setString ") + text);
}

void FakePasteboard::copyText(const QString& text) {
    m_text = text;
    countForeignChange();
}

void FakePasteboard::copyNonText() {
    m_text.reset();
    countForeignChange();
}

void FakePasteboard::countForeignChange() {
    abandonHeldRead();
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}

void FakePasteboard::abandonHeldRead() {
    if (!m_heldRead)
        return;
    const TextHandler handler = std::move(m_heldRead->handler);
    m_heldRead.reset();
    answer(handler, std::nullopt);
}

void FakePasteboard::answer(const TextHandler& handler, std::optional<QString> text) {
    QMetaObject::invokeMethod(
        &m_context, [handler, text = std::move(text)] { handler(text); }, Qt::QueuedConnection);
}
