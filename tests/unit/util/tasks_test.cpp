// startTask: every task runs on a thread of its own, while other threads are started and joined
// at the same time (the pattern that crashed Zarn.exe with detached threads).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "util/tasks.h"

TEST(Tasks, EveryTaskRunsOnItsOwnThreadBesideJoinedThreads) {
    constexpr int count = 2000;
    std::atomic<int> ran{0};
    std::atomic<int> onCaller{0};
    const auto caller = std::this_thread::get_id();
    std::thread starter([&] {
        for (int i = 0; i < count; ++i)
            zarn::startTask([&] {
                if (std::this_thread::get_id() == caller) onCaller++;
                ran++;
            });
    });
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> lanes;
        for (int i = 0; i < 3; ++i) lanes.emplace_back([] {});
        for (auto& t : lanes) t.join();
    }
    starter.join();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ran < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.load(), count);
    EXPECT_EQ(onCaller.load(), 0);
}
