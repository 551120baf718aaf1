#pragma once

#include "platform/MouseMonitor.h"

// Presses in other applications cannot be seen; the pointer comes from Qt.
class GenericMouseMonitor : public MouseMonitor {
public:
    std::optional<Token> addMouseDownMonitor(Handler) override { return std::nullopt; }
    void removeMonitor(Token) override {}
    bool seesEveryPress() const override { return false; }
    QPoint pointerPosition() const override;
};
