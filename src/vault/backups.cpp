#include "vault/backups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/files.h"

namespace zarn {

namespace fs = std::filesystem;

std::string backupsDir(const std::string& vaultPath) {
    return (fs::path(vaultPath).parent_path() / "backups").string();
}

Status ensureBackupsDir(const std::string& vaultPath) {
    fs::path dir = backupsDir(vaultPath);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    fs::create_directories(dir, ec);
    if (ec) return fail("could not create " + dir.string() + ": " + ec.message());
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return {};
}

Status copyFile(const std::string& source, const std::string& target) {
    std::ifstream in(fs::path(source), std::ios::binary);
    if (!in) return fail("could not read " + source);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail("could not read " + source);
    return writeFileAtomic(target, buf.str());
}

Result<std::string> backupCopy(const std::string& vaultPath, const std::string& prefix, WallClock::time_point t) {
    if (auto r = ensureBackupsDir(vaultPath); !r) return std::unexpected(r.error());
    std::string target = (fs::path(backupsDir(vaultPath)) / (prefix + fileTimeText(t) + ".json")).string();
    if (auto r = copyFile(vaultPath, target); !r) return std::unexpected(r.error());
    return target;
}

std::vector<std::string> listAutoBackups(const std::string& vaultPath) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(backupsDir(vaultPath), ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with("daily-") && name.ends_with(".json") && name.size() > 11) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void autoBackup(const std::string& vaultPath, WallClock::time_point t) {
    std::string date = fileTimeText(t).substr(0, 10);
    fs::path target = fs::path(backupsDir(vaultPath)) / ("daily-" + date + ".json");
    std::error_code ec;
    if (fs::exists(target, ec)) return;
    if (!ensureBackupsDir(vaultPath)) return;
    if (!copyFile(vaultPath, target.string())) return;
    auto daily = listAutoBackups(vaultPath);
    for (size_t i = 0; i + 14 < daily.size(); ++i) fs::remove(daily[i], ec);
}

}  // namespace zarn
