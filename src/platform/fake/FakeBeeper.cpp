#include "platform/fake/FakeBeeper.h"

#include "platform/fake/FakeEventLog.h"

FakeBeeper::FakeBeeper(FakeEventLog& log)
    : m_log(log) {
}

void FakeBeeper::beep() {
    ++m_beeps;
    m_log.record(QStringLiteral("beep"));
}
