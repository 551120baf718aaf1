#pragma once

#include "platform/DesktopReport.h"

#include <QString>

#include <functional>
#include <optional>

// The desktop's clipboard, seen as a counter of changes plus its plain text.
class Pasteboard {
public:
    using TextHandler = std::function<void(std::optional<QString>)>;

    virtual ~Pasteboard() = default;

    // Moves on every change of the content, Tavrel's own writes included (at once, so the
    // value read right after setString already counts the write).
    virtual qint64 changeCount() const = 0;
    // Calls the handler after every change that another program makes, where the desktop tells
    // of them; false where it does not, and the counter has to be polled.
    virtual bool observeChanges(std::function<void()> handler) = 0;
    // Reads the plain text without making the main thread wait on the content's owner, and
    // calls the handler once with it on the main thread, on a later turn of the loop. No value
    // when the content has none, is marked secret, its owner does not deliver in time, or the
    // content changes before the text has arrived. A newer read cancels one still running.
    virtual void readString(TextHandler handler) = 0;
    // Replaces the content with the text, offered as plain text, without leaving the clipboard
    // empty in between; does nothing where the desktop has no clipboard.
    virtual void setString(const QString& text) = 0;
    // Says which clipboard this is; Qt's own, seen only with the focus, unless overridden.
    virtual void describe(DesktopReport& report) const {
        report.clipboard = DesktopReport::Clipboard::focusOnly;
    }
};
