#pragma once

#include "platform/Beeper.h"

// Qt offers a bell only to widget programs, and the backends stay below the widgets.
class GenericBeeper : public Beeper {
public:
    void beep() override {}
};
