#pragma once

#include "platform/PasteKeystroke.h"

// No helper program and no synthetic input.
class GenericPasteKeystroke : public PasteKeystroke {
public:
    bool runPasteScript(const std::shared_ptr<RunningApplication>&) override { return false; }
    void postPasteKeystroke() override {}
};
