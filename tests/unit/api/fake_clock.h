#pragma once
// A clock the test moves by hand; sleeping just moves it.
#include "util/clock.h"

namespace zarn::test {

class FakeClock final : public Clock {
public:
    std::chrono::steady_clock::time_point m = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
    std::chrono::system_clock::time_point w = std::chrono::system_clock::now();
    std::chrono::milliseconds slept{0};

    std::chrono::steady_clock::time_point mono() override { return m; }
    std::chrono::system_clock::time_point wall() override { return w; }
    void sleep(std::chrono::milliseconds d) override {
        slept += d;
        advance(d);
    }
    void advance(std::chrono::milliseconds d) {
        m += d;
        w += d;
    }
};

}  // namespace zarn::test
