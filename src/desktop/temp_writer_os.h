#pragma once
// What each platform tells about processes, for naming temporary files by their writer.
#include <cstdint>
#include <optional>
#include <string>

namespace zarn::desktop::os {

// This PC's name as the system reports it; empty when it cannot.
std::string pcName();
// This process's id.
uint64_t selfPid();
// When process `pid` started, in the system's own units; nothing when no such process runs.
std::optional<uint64_t> processStart(uint64_t pid);

}  // namespace zarn::desktop::os
