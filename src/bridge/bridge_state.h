#pragma once
// What the application keeps about the browser bridge while it runs.
#include <chrono>
#include <string>

namespace zarn {

struct bridgeState {
    std::string token;                             // empty while the bridge is off
    std::chrono::system_clock::time_point used{};  // the last authenticated request; zero: none
    std::string extVersion;                        // as the extension last reported it
};

}  // namespace zarn
