#include "platform/fake/FakePasteboard.h"

#include "platform/fake/FakeEventLog.h"

FakePasteboard::FakePasteboard(FakeEventLog& log)
    : m_log(log) {
}

std::optional<QString> FakePasteboard::string() const {
    ++m_stringReads;
    return m_text;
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
    ++m_changeCount;
    m_text = text;
}

void FakePasteboard::copyNonText() {
    ++m_changeCount;
    m_text.reset();
}
