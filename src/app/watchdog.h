#pragma once
// The once-a-second watchdog: idle lock, sleep lock, and the end when the window is gone.
#include "api/server.h"

namespace zarn {

// One watchdog tick: the idle, sleep and window-gone rules. `prevWall` is the previous tick's wall
// time and is updated. True when the process is to end (the caller then runs shutdown).
bool watchdogTick(server& s, WallTime& prevWall);
// Ticks once a second until `done` closes.
void watchdog(server& s);

constexpr auto heartbeatTimeout = std::chrono::seconds(180);

}  // namespace zarn
