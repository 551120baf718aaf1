#include "platform/fake/FakePasteKeystroke.h"

#include "platform/fake/FakeEventLog.h"

FakePasteKeystroke::FakePasteKeystroke(FakeEventLog& log)
    : m_log(log) {
}

bool FakePasteKeystroke::runPasteScript(const std::shared_ptr<RunningApplication>& target) {
    m_log.record(target ? QStringLiteral("runPasteScript ") + target->localizedName()
                        : QStringLiteral("runPasteScript"));
    return m_scriptSucceeds;
}

void FakePasteKeystroke::postPasteKeystroke() {
    m_log.record(QStringLiteral("postPasteKeystroke"));
}
