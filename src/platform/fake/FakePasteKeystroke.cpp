#include "platform/fake/FakePasteKeystroke.h"

#include "platform/fake/FakeEventLog.h"

FakePasteKeystroke::FakePasteKeystroke(FakeEventLog& log)
    : m_log(log) {
}

void FakePasteKeystroke::runPasteScript(const std::shared_ptr<RunningApplication>& target, ScriptDone done) {
    m_log.record(target ? QStringLiteral("runPasteScript ") + target->localizedName()
                        : QStringLiteral("runPasteScript"));
    QMetaObject::invokeMethod(
        &m_context, [done = std::move(done), succeeded = m_scriptSucceeds] { done(succeeded); },
        Qt::QueuedConnection);
}

void FakePasteKeystroke::postPasteKeystroke() {
    m_log.record(QStringLiteral("postPasteKeystroke"));
}
