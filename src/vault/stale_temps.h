#pragma once
// A save killed mid-write leaves writeFileAtomic's temporary file behind; opening the vault
// clears away those of ours that were abandoned.
#include <chrono>
#include <string>

namespace zarn {

// No save takes this long, so a temporary file untouched for longer was abandoned.
constexpr std::chrono::hours staleTempAge{1};

// Removes, in the vault's folder and its backups folder, the regular files named as
// writeFileAtomic names its temporary files (".zarn-", 16 lower-case hex digits, ".tmp") that were
// last written more than `staleTempAge` ago. Anything else, and a save still under way in another
// process, is left alone; errors are ignored (the files are only clutter). Answers how many went.
size_t removeStaleTemps(const std::string& vaultPath);

}  // namespace zarn
