#include "vault/stale_temps.h"

#include <filesystem>

#include "desktop/files.h"
#include "util/paths.h"
#include "vault/backups.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

bool hexDigits(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// How a file name reads as one of writeFileAtomic's temporary files.
struct tempName {
    bool ours = false;
    std::string writer;  // empty for the older form, which names no writer
};
tempName readTempName(std::string_view name) {
    constexpr std::string_view head = ".zarn-", tail = ".tmp";
    if (!name.starts_with(head) || !name.ends_with(tail)) return {};
    std::string_view mid = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (mid.size() == 16 && hexDigits(mid)) return {true, ""};  // ".zarn-<16 hex>.tmp"
    // ".zarn-<writer>-<8 hex>.tmp"
    size_t dash = mid.rfind('-');
    if (dash == std::string_view::npos || mid.size() - dash - 1 != 8 || !hexDigits(mid.substr(dash + 1))) return {};
    return {true, std::string(mid.substr(0, dash))};
}

size_t sweep(const fs::path& folder) {
    size_t removed = 0;
    const auto cutoff = fs::file_time_type::clock::now() - staleTempAge;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8Of(it->path().filename());
        std::error_code typeEc;
        tempName t = readTempName(name);
        if (!t.ours || !it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
        // A writer of this PC that runs no more was killed mid-write: its file goes at once. One
        // that still runs, or one of another PC, is given the hour any save is done in.
        writerState w = t.writer.empty() ? writerState::unknown : tempWriterState(t.writer);
        if (w == writerState::alive) continue;
        if (w == writerState::unknown) {
            auto written = fileModTime(utf8Of(it->path()));
            if (!written || *written > cutoff) continue;
        }
        std::error_code rmEc;
        if (fs::remove(it->path(), rmEc)) ++removed;
    }
    return removed;
}

}  // namespace

size_t removeStaleTemps(const std::string& vaultPath) {
    fs::path folder = pathOf(vaultPath).parent_path();
    if (folder.empty()) folder = ".";
    return sweep(folder) + sweep(pathOf(backupsDir(vaultPath)));
}

}  // namespace zarn
