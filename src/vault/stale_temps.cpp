#include "vault/stale_temps.h"

#include <filesystem>

#include "desktop/files.h"
#include "util/paths.h"
#include "vault/backups.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

bool ourTempName(const std::string& name) {
    constexpr std::string_view head = ".zarn-", tail = ".tmp";
    if (name.size() != head.size() + 16 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    for (size_t i = head.size(); i < head.size() + 16; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

size_t sweep(const fs::path& folder) {
    size_t removed = 0;
    const auto cutoff = fs::file_time_type::clock::now() - staleTempAge;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8Of(it->path().filename());
        std::error_code typeEc;
        if (!ourTempName(name) || !it->is_regular_file(typeEc) || it->is_symlink(typeEc)) continue;
        std::string file = utf8Of(it->path());
        auto written = fileModTime(file);
        if (!written || *written > cutoff) continue;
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
