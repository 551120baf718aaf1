#pragma once

#include <QString>

#include <functional>

// The clipboard of another display server that the compositor bridges to its own: XWayland's X
// clipboard. The bridge passes an X application's copy on without the types it does not know,
// the secret hint of password managers among them, so the X owner has to be asked for it.
class BridgedClipboard {
public:
    using Verdict = std::function<void(bool mayRecord)>;

    virtual ~BridgedClipboard() = default;
    // Tells on the main thread, on a later turn of the loop, whether the copy with this text that
    // has just reached the compositor's clipboard may be recorded: not when it came from an X
    // application that marked it secret, nor when the X clipboard holds a copy of an X
    // application that is not this one. A newer question cancels one still running.
    virtual void vet(const QString& text, Verdict verdict) = 0;
    // The running question is given up; its verdict never comes.
    virtual void cancel() = 0;
};
