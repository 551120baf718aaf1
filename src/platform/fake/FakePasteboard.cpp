#include "platform/fake/FakePasteboard.h"

#include "platform/fake/FakeEventLog.h"

#include <utility>

FakePasteboard::FakePasteboard(FakeEventLog& log)
    : m_log(log) {
}

std::optional<QString> FakePasteboard::string() const {
    ++m_stringReads;
    return m_text;
}

bool FakePasteboard::observeChanges(std::function<void()> handler) {
    if (!m_tellsOfChanges)
        return false;
    m_changeHandler = std::move(handler);
    return true;
}

void FakePasteboard::clearContents() {
    ++m_changeCount;
    m_text.reset();
    m_log.record(QStringLiteral("clearContents"));
}

void FakePasteboard::setString(const QString& text) {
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
    ++m_changeCount;
    if (m_changeHandler)
        m_changeHandler();
}
