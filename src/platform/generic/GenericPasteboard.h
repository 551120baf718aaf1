#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

class QClipboard;

// The clipboard as Qt sees it, for desktops without a backend of their own.
class GenericPasteboard : public Pasteboard {
public:
    explicit GenericPasteboard(QClipboard& clipboard);
    ~GenericPasteboard() override;
    GenericPasteboard(const GenericPasteboard&) = delete;
    GenericPasteboard& operator=(const GenericPasteboard&) = delete;

    qint64 changeCount() const override { return m_changeCount; }
    bool observeChanges(std::function<void()> handler) override;
    // Qt reads the clipboard on the main thread; only the answer is handed over later.
    void readString(TextHandler handler) override;
    void setString(const QString& text) override;

private:
    void countChange();
    std::optional<QString> plainText() const;

    QClipboard& m_clipboard;
    QMetaObject::Connection m_dataChanged;
    qint64 m_changeCount = 0;
    std::function<void()> m_changeHandler;
    // Qt reports Tavrel's own write as a change too; the write itself has counted it already.
    bool m_isWriting = false;
    QObject m_context;
};
