#pragma once

#include "platform/BridgedClipboard.h"
#include "platform/x11/SelectionReadThread.h"
#include "platform/x11/SelectionReader.h"

#include <QObject>

#include <memory>
#include <optional>

// XWayland's X clipboard, asked on a thread and a connection of its own whether a copy on the
// compositor's clipboard came from an X application and is marked secret there. A copy counts as
// the X owner's when the X clipboard changed owner since the last copy matched, the owner is not
// the compositor's bridge, and it offers the same text; its hint is read in the same transaction
// as its text. An X owner that offers another text is not this copy's: the copy is not recorded.
class XWaylandClipboard : public BridgedClipboard {
public:
    explicit XWaylandClipboard(const SelectionReader::Limits& limits = {});
    // Returns at once, also while an owner is being asked; no verdict comes afterwards.
    ~XWaylandClipboard() override;

    void vet(const QString& text, Verdict verdict) override;
    void cancel() override;

private:
    // On the reading thread: the text when the copy may be recorded.
    std::optional<QString> vetOnReadingThread(SelectionReader& reader, const QString& text);
    void deliver(quint64 serial, bool mayRecord);

    quint64 m_serial = 0;
    Verdict m_verdict;
    // The X ownership whose text matched the last copy vetted; the reading thread's alone.
    std::optional<SelectionReader::Ownership> m_matched;
    // Verdicts arrive through this object on the main thread, and die with it.
    QObject m_resultContext;
    // Started at once, so that it knows the owner changes from the start; stopped first.
    std::unique_ptr<SelectionReadThread> m_readThread;
};
