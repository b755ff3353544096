#pragma once
// A save killed mid-write leaves writeFileAtomic's temporary file behind; opening the vault
// clears away those of ours that were abandoned.
#include <chrono>
#include <string>

namespace zarn {

// No save takes this long, so a temporary file untouched for longer was abandoned.
constexpr std::chrono::hours staleTempAge{1};

// Removes, in the vault's folder and its backups folder, the regular files named as
// writeFileAtomic names its temporary files: at once when their writer was a process of this PC
// that runs no more; after `staleTempAge` without a write when the writer is another PC's, or
// unnamed (the older ".zarn-<16 hex>.tmp" form). A save under way in a live process is left
// alone, as is anything else; errors are ignored (the files are only clutter). Answers how many
// went.
size_t removeStaleTemps(const std::string& vaultPath);

}  // namespace zarn
