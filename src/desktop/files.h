#pragma once
// Files the program owns are replaced atomically: a temporary file in the same folder, flushed
// to disk, then moved over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarn {

// Writes `data` to a temporary ".zarn-*.tmp" beside `path` (mode 0600), flushes it and renames it
// over `path`. On failure the old file is untouched and no temporary file is left behind.
Status writeFileAtomic(const std::string& path, std::string_view data);

// Writes `data` straight to `path` (a place the user chose), readable by the owner only.
Status writeFileDirect(const std::string& path, std::string_view data);

// Creates `dir` and its missing parents, each new one private to the user (0700 on Linux; on
// Windows the user's own folders already keep others out, and new ones inherit that).
Status makePrivateFolders(const std::string& dir);

// A file's modification time at the file system's full resolution (std::filesystem keeps whole
// seconds only in the Windows build); nothing when it cannot be read.
std::optional<std::filesystem::file_time_type> fileModTime(const std::string& path);
Status setFileModTime(const std::string& path, std::filesystem::file_time_type t);

}  // namespace zarn
