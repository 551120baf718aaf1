#pragma once

#include <QString>

#include <functional>
#include <optional>

// The desktop's clipboard, seen as a counter of changes plus its plain text.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Moves on every change of the content, Tavrel's own writes included (at once, so the
    // value read right after setString already counts the write).
    virtual qint64 changeCount() const = 0;
    // Calls the handler after every change that another program makes, where the desktop tells
    // of them; false where it does not, and the counter has to be polled.
    virtual bool observeChanges(std::function<void()> handler) = 0;
    // The plain text; no value when the content has none, is marked secret, or the owner
    // does not answer in time.
    virtual std::optional<QString> string() const = 0;
    // Gives up the content; does nothing where the desktop has no clipboard.
    virtual void clearContents() = 0;
    // Offers the text as plain text; does nothing where the desktop has no clipboard.
    virtual void setString(const QString& text) = 0;
};
