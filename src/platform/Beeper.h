#pragma once

// The desktop's alert sound.
class Beeper {
public:
    virtual ~Beeper() = default;
    // Does nothing where the desktop has no bell.
    virtual void beep() = 0;
};
