#pragma once

#include "platform/Pasteboard.h"

#include <QObject>
#include <QStringList>

class FakeEventLog;

// A clipboard in memory. Other applications write it through copyText and copyNonText; Tavrel's
// own writes are kept in writtenTexts. Reads answer on a later turn of the loop, or, while the
// test holds them, when it releases them: as a slow owner would.
class FakePasteboard : public Pasteboard {
public:
    explicit FakePasteboard(FakeEventLog& log);

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    void readString(TextHandler handler) override;
    void setString(const QString& text) override;
    void describe(DesktopReport& report) const override { report.clipboard = DesktopReport::Clipboard::x11; }

    // Another application copies a text.
    void copyText(const QString& text);
    // Another application copies content without a plain-text form, an image say.
    void copyNonText();

    // Whether observeChanges succeeds: a desktop that tells of changes, or one that is polled.
    void setTellsOfChanges(bool tells) { m_tellsOfChanges = tells; }
    // While held, a read waits until releaseRead(); any change of the content meanwhile, or a
    // newer read, ends it without a text.
    void setHoldsReads(bool holds) { m_holdsReads = holds; }
    void releaseRead();

    // The content now, for the test to inspect.
    const std::optional<QString>& text() const { return m_text; }
    const QStringList& writtenTexts() const { return m_writtenTexts; }
    // How often Tavrel asked for the text.
    int stringReads() const { return m_stringReads; }

private:
    struct HeldRead {
        TextHandler handler;
        std::optional<QString> text;
    };

    void countForeignChange();
    void abandonHeldRead();
    void answer(const TextHandler& handler, std::optional<QString> text);

    FakeEventLog& m_log;
    // Answers go through it, so none arrives after the pasteboard is gone.
    QObject m_context;
    qint64 m_changeCount = 0;
    bool m_tellsOfChanges = false;
    bool m_holdsReads = false;
    std::function<void()> m_changeHandler;
    std::optional<QString> m_text;
    std::optional<HeldRead> m_heldRead;
    QStringList m_writtenTexts;
    int m_stringReads = 0;
};
