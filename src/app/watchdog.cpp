#include "app/watchdog.h"

#include "api/lifecycle.h"

namespace zarn {

bool watchdogTick(server& s, WallTime& prevWall) {
    WallTime wall = s.clock->wall();
    auto gap = wall - prevWall;
    prevWall = wall;
    bool end = false;
    std::lock_guard l(s.mu);
    MonoTime now = s.now();
    if (s.v && now - s.lastActive > std::chrono::minutes(s.st.AutoLockMin)) lockWith(s, "idle");
    if (gap > std::chrono::seconds(20) && s.st.lockWithWindows()) lockWith(s, "sleep");
    if (s.clients.empty()) {
        bool silent = now - s.lastPing > heartbeatTimeout;
        bool saidBye = s.byeAt != MonoTime{} && now - s.byeAt > std::chrono::seconds(4);
        if (silent || saidBye) {
            if (s.trayOK) {
                lockWith(s, "closed");
                s.byeAt = {};
                s.lastPing = now;
            } else {
                end = true;
            }
        }
    }
    return end;
}

void watchdog(server& s) {
    WallTime prev = s.clock->wall();
    while (!s.done.waitFor(std::chrono::seconds(1))) {
        if (watchdogTick(s, prev)) {
            shutdown(s);
            return;
        }
    }
}

}  // namespace zarn
