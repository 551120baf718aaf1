#pragma once

#include <chrono>
#include <stop_token>

// How long work on the accessibility bus may go on. A hung application answers no call, and each
// call waits for it up to its own timeout: work stops at a point in time, or as soon as the
// AT-SPI worker is told to stop.
class AtspiDeadline {
public:
    AtspiDeadline(std::chrono::milliseconds budget, std::stop_token stop)
        : m_end(std::chrono::steady_clock::now() + budget)
        , m_stop(std::move(stop)) {}

    bool hasPassed() const { return m_stop.stop_requested() || std::chrono::steady_clock::now() > m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
    std::stop_token m_stop;
};
