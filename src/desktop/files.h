#pragma once
// Files the program owns are replaced atomically: a temporary file in the same folder, flushed
// to disk, then moved over the target.
#include <string>
#include <string_view>

#include "util/error.h"

namespace zarn {

// Writes `data` to a temporary ".zarn-*.tmp" beside `path` (mode 0600), flushes it and renames it
// over `path`. On failure the old file is untouched and no temporary file is left behind.
Status writeFileAtomic(const std::string& path, std::string_view data);

}  // namespace zarn
