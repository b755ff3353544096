#include "vault/placement.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop/desktop.h"
#include "util/paths.h"

namespace zarn {

namespace fs = std::filesystem;

static std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

static fs::path roamingBase() {
    std::string base = desktop::roamingAppData();
    return base.empty() ? fs::path(".") : pathOf(base);
}

static bool isFile(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

static bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::string vaultPath() {
    if (std::string env = envText("ZARN_VAULT"); !env.empty()) return env;
    if (std::string dir = portableDir(); !dir.empty()) return utf8Of(pathOf(dir) / "vault.json");
    if (std::string pointed = pointedVault(); !pointed.empty()) return pointed;
    return defaultVaultPath();
}

std::string portableDir() {
    // The executable's folder is resolved once (status asks on every call); the markers are
    // looked for each time.
    struct places {
        bool known = false;
        fs::path marker, markerText;
        std::string data;
    };
    static const places at = [] {
        places p;
        std::string exe = desktop::executableDir();
        if (exe.empty()) return p;
        fs::path dir = pathOf(exe);
        return places{true, dir / "portable", dir / "portable.txt", utf8Of(dir / "Zarn Data")};
    }();
    if (at.known && (isFile(at.marker) || isFile(at.markerText))) return at.data;
    return {};
}

std::string defaultVaultPath() {
    fs::path base = roamingBase();
    fs::path zarn = base / "Zarn", path = zarn / "vault.json";
    if (!present(zarn) && isFile(base / "Movo" / "vault.json")) {
        std::error_code ec;
        fs::rename(base / "Movo", zarn, ec);
        if (ec) return utf8Of(base / "Movo" / "vault.json");
    }
    if (!present(path) && isFile(base / "olmar" / "vault.json")) {
        std::error_code ec;
        fs::create_directories(zarn, ec);
        if (!ec) {
            fs::permissions(zarn, fs::perms::owner_all, ec);
            fs::rename(base / "olmar" / "vault.json", path, ec);
        }
    }
    return utf8Of(path);
}

std::string locationFile() {
    if (std::string env = envText("ZARN_LOCATION"); !env.empty()) return env;
    return utf8Of(roamingBase() / "Zarn" / "location.json");
}

std::string pointedVault(std::string* missing) {
    if (missing) missing->clear();
    fs::path file = pathOf(locationFile());
    if (!isFile(file)) return {};  // the usual case, and a stat is cheaper than opening a stream
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) return {};
    auto it = doc.find("vault");
    if (it == doc.end() || !it->is_string()) return {};
    std::string named = it->get<std::string>();
    if (!pathOf(named).is_absolute()) return {};
    if (present(pathOf(named))) return named;
    if (missing) *missing = named;
    return {};
}

}  // namespace zarn
