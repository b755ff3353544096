#pragma once
// One injectable clock, so tests of idle locking, sleep detection and goodbyes run in milliseconds.
#include <chrono>

namespace zarn {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point mono() = 0;
    virtual std::chrono::system_clock::time_point wall() = 0;
    virtual void sleep(std::chrono::milliseconds d) = 0;
};

// The real system clocks.
Clock& systemClock();

}  // namespace zarn
