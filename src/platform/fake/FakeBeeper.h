#pragma once

#include "platform/Beeper.h"

class FakeEventLog;

// Records each beep.
class FakeBeeper : public Beeper {
public:
    explicit FakeBeeper(FakeEventLog& log);

    void beep() override;
    int beeps() const { return m_beeps; }

private:
    FakeEventLog& m_log;
    int m_beeps = 0;
};
