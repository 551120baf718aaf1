#pragma once

#include "platform/PasteKeystroke.h"

#include <QObject>

class FakeEventLog;

// Records each script run, with the target's name, and each posted keystroke.
class FakePasteKeystroke : public PasteKeystroke {
public:
    explicit FakePasteKeystroke(FakeEventLog& log);

    // Recorded as "runPasteScript <name>", or "runPasteScript" alone without a target; answers
    // on a later turn of the loop.
    void runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) override;
    // Recorded as "postPasteKeystroke".
    void postPasteKeystroke() override;
    void describe(DesktopReport& report) const override { report.keystroke = DesktopReport::Road::allowed; }

    void setScriptSucceeds(bool succeeds) { m_scriptSucceeds = succeeds; }

private:
    FakeEventLog& m_log;
    bool m_scriptSucceeds = true;
    QObject m_context;
};
