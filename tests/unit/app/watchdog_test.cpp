#include <gtest/gtest.h>

#include "app/watchdog.h"
#include "api/session.h"
#include "api/fake_clock.h"

using namespace zarn;
using namespace std::chrono_literals;

namespace {

struct Watchdog : ::testing::Test {
    test::FakeClock clock;
    std::unique_ptr<server> s = newServer("/nonexistent/zarn-test/vault.json");
    WallTime prev;
    void SetUp() override {
        s->clock = &clock;
        s->lastPing = clock.mono();
        prev = clock.wall();
    }
    bool tickAfter(std::chrono::milliseconds d) {
        clock.advance(d);
        prev = clock.wall() - 1s;  // an ordinary one-second tick, not a clock jump
        return watchdogTick(*s, prev);
    }
};

}  // namespace

TEST_F(Watchdog, SilentWindowEndsTheProcessWithoutTray) {
    EXPECT_FALSE(tickAfter(179s));
    EXPECT_TRUE(tickAfter(2s));
}

TEST_F(Watchdog, SilentWindowWithTrayOnlyLocksAndWaitsAgain) {
    s->trayOK = true;
    EXPECT_FALSE(tickAfter(181s));
    EXPECT_EQ(s->lastPing, clock.mono());
    EXPECT_FALSE(tickAfter(179s));
}

TEST_F(Watchdog, GoodbyeCountsAfterFourSeconds) {
    s->byeAt = clock.mono();
    EXPECT_FALSE(tickAfter(3s));
    EXPECT_TRUE(tickAfter(2s));
}

TEST_F(Watchdog, AnOpenStreamKeepsTheWindowAlive) {
    s->clients.insert(std::make_shared<EventChannel>());
    s->byeAt = clock.mono();
    EXPECT_FALSE(tickAfter(600s));
}

TEST(SlowDown, GrowsByHalfASecondUpToFive) {
    test::FakeClock clock;
    auto s = newServer("/nonexistent/zarn-test/vault.json");
    s->clock = &clock;
    std::vector<long> waits;
    for (int i = 0; i < 12; ++i) {
        auto before = clock.slept;
        slowDown(*s);
        waits.push_back(long((clock.slept - before).count()));
    }
    EXPECT_EQ(waits, (std::vector<long>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5000, 5000}));
}

TEST(EventChannel, HoldsAtMostEightAndNeverBlocks) {
    EventChannel ch;
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += ch.put("e" + std::to_string(i));
    EXPECT_EQ(taken, 8);
    EXPECT_EQ(ch.take(0ms).value(), "e0");
}
