#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

class FakeEventLog;

// A clipboard in memory. Other applications write it through copyText and copyNonText; Tavrel's
// own writes are kept in writtenTexts.
class FakePasteboard : public Pasteboard {
public:
    explicit FakePasteboard(FakeEventLog& log);

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void setString(const QString& text) override;

    // Another application copies a text.
    void copyText(const QString& text);
    // Another application copies content without a plain-text form, an image say.
    void copyNonText();

    // Whether observeChanges succeeds: a desktop that tells of changes, or one that is polled.
    void setTellsOfChanges(bool tells) { m_tellsOfChanges = tells; }

    const QStringList& writtenTexts() const { return m_writtenTexts; }
    // How often Tavrel asked for the text.
    int stringReads() const { return m_stringReads; }

private:
    void countForeignChange();

    FakeEventLog& m_log;
    qint64 m_changeCount = 0;
    bool m_tellsOfChanges = false;
    std::function<void()> m_changeHandler;
    std::optional<QString> m_text;
    QStringList m_writtenTexts;
    mutable int m_stringReads = 0;
};
