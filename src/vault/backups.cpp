#include "vault/backups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/files.h"
#include "util/paths.h"

namespace zarn {

namespace fs = std::filesystem;

std::string backupsDir(const std::string& vaultPath) {
    return utf8Of(pathOf(vaultPath).parent_path() / "backups");
}

Status ensureBackupsDir(const std::string& vaultPath) {
    fs::path dir = pathOf(backupsDir(vaultPath));
    return makePrivateFolders(utf8Of(dir));
}

Status copyFile(const std::string& source, const std::string& target) {
    std::ifstream in(pathOf(source), std::ios::binary);
    if (!in) return fail("could not read " + source);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail("could not read " + source);
    return writeFileAtomic(target, buf.str());
}

Result<std::string> backupCopy(const std::string& vaultPath, const std::string& prefix, WallClock::time_point t) {
    if (auto r = ensureBackupsDir(vaultPath); !r) return std::unexpected(r.error());
    std::string target = utf8Of(pathOf(backupsDir(vaultPath)) / pathOf(prefix + fileTimeText(t) + ".json"));
    if (auto r = copyFile(vaultPath, target); !r) return std::unexpected(r.error());
    return target;
}

std::vector<std::string> listAutoBackups(const std::string& vaultPath) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pathOf(backupsDir(vaultPath)), ec)) {
        std::string name = utf8Of(e.path().filename());
        if (name.starts_with("daily-") && name.ends_with(".json") && name.size() > 11) out.push_back(utf8Of(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void autoBackup(const std::string& vaultPath, WallClock::time_point t) {
    std::string date = fileTimeText(t).substr(0, 10);
    fs::path target = pathOf(backupsDir(vaultPath)) / pathOf("daily-" + date + ".json");
    std::error_code ec;
    if (fs::exists(target, ec)) return;
    if (!ensureBackupsDir(vaultPath)) return;
    if (!copyFile(vaultPath, utf8Of(target))) return;
    auto daily = listAutoBackups(vaultPath);
    for (size_t i = 0; i + 14 < daily.size(); ++i) fs::remove(pathOf(daily[i]), ec);
}

}  // namespace zarn
