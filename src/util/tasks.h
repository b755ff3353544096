#pragma once
// Fire-and-forget tasks without std::thread::detach: mingw-w64's winpthreads can hand a thread
// that is detached as it starts a null start argument when other threads are created meanwhile,
// which crashed Zarn.exe under load. Each task's thread stays joinable and is joined by a later
// start once it has ended.
#include <functional>

namespace zarn {

// Runs `fn` on a new thread; returns at once. Throws std::system_error when no thread can be made.
void startTask(std::function<void()> fn);
// The same, false instead of the exception when no thread can be made (out of memory or of
// address space): for callers that must stay up whatever the system refuses.
bool tryStartTask(std::function<void()> fn) noexcept;

}  // namespace zarn
