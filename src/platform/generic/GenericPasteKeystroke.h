#pragma once

#include "platform/PasteKeystroke.h"

#include <QObject>

// No helper program and no synthetic input.
class GenericPasteKeystroke : public PasteKeystroke {
public:
    void runPasteScript(const std::shared_ptr<RunningApplication>&, ScriptDone done) override {
        QMetaObject::invokeMethod(
            &m_context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
    }
    void postPasteKeystroke() override {}

private:
    QObject m_context;
};
