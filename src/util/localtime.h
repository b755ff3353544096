#pragma once
// Local wall-clock time as the texts Zarn stores and names files with.
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

using WallClock = std::chrono::system_clock;

// Held around every std::localtime, std::gmtime and std::mktime: they share static state.
std::mutex& localTimeLock();

// "2026-12-18 09:47:10": sorts chronologically as text.
std::string localTimeText(WallClock::time_point t);
// "2026-12-18-094710": the 17-character time in copies' file names.
std::string fileTimeText(WallClock::time_point t);
// "2026-12-18T09:47:10+01:00": RFC 3339 with the local offset.
std::string rfc3339Local(WallClock::time_point t);

// Local wall-clock time now as "YYYY-MM-DD HH:MM:SS", the form of every time stored in the vault.
std::string now();
std::string localTimeText(std::time_t t);
// Reads a text of that form as local time; nothing when it is not one.
std::optional<std::time_t> parseLocalTime(std::string_view text);

}  // namespace zarn
