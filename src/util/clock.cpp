#include "util/clock.h"

#include <thread>

namespace zarn {

namespace {
class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point mono() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall() override { return std::chrono::system_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& systemClock() {
    static SystemClock c;
    return c;
}

}  // namespace zarn
