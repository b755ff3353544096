#pragma once
// Files the program owns are replaced atomically: a temporary file in the same folder, flushed
// to disk, then moved over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarn {

// Writes `data` to a temporary ".zarn-<writer>-<random>.tmp" beside `path` (mode 0600), flushes it
// and renames it over `path`. On failure the old file is untouched and no temporary file is left
// behind (a process killed mid-write leaves it: tempWriter tells whose it was).
Status writeFileAtomic(const std::string& path, std::string_view data);

// This process as a writer of temporary files: "<pc>-<pid>-<start>", the PC as 8 hex digits of its
// name, the process id and the process's start time, so that no other process, before or after,
// on this PC or another, has the same.
std::string tempWriter();

// What is known of the writer of a temporary file named by tempWriter's form.
enum class writerState { alive, dead, unknown };
// `alive` when that process still runs, `dead` when it is of this PC and runs no more, `unknown`
// for another PC's or a text not of that form.
writerState tempWriterState(std::string_view writer);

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
