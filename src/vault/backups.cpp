#include "vault/backups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "desktop/files.h"
#include "util/paths.h"

namespace zarn {

namespace fs = std::filesystem;

std::string backupsDir(const std::string& vaultPath) {
    return remembered(vaultPath, [&] { return utf8Of(pathOf(vaultPath).parent_path() / "backups"); });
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

size_t countAutoBackups(const std::string& vaultPath) {
    struct counted {
        fs::path dir;
        fs::file_time_type mod{};
        size_t n = 0;
        bool valid = false;
    };
    static std::mutex mu;
    static counted cache;
    static std::string lastVault;
    static fs::path lastDir;
    std::unique_lock lock(mu);
    if (vaultPath != lastVault) lastVault = vaultPath, lastDir = pathOf(backupsDir(vaultPath));
    fs::path dir = lastDir;
    lock.unlock();
    std::error_code ec;
    auto mod = fs::last_write_time(dir, ec);
    if (ec) return 0;  // no folder, no copies
    lock.lock();
    if (cache.valid && cache.dir == dir && cache.mod == mod) return cache.n;
    size_t n = listAutoBackups(vaultPath).size();
    // A change within the same tick of the file system's clock as the listing could leave the time
    // unchanged, so a listing is only kept once the folder's time is safely in the past.
    auto settled = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    cache = {dir, mod, n, mod < settled};
    return n;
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
