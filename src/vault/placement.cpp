#include "vault/placement.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop/desktop.h"
#include "desktop/files.h"
#include "util/json_parse.h"
#include "util/paths.h"
#include "util/utf8.h"

namespace zarn {

namespace fs = std::filesystem;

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
    if (std::string env = desktop::environmentText("ZARN_VAULT"); !env.empty()) return env;
    if (std::string dir = portableDir(); !dir.empty()) return utf8Of(pathOf(dir) / "vault.json");
    if (std::string pointed = pointedVault(); !pointed.empty()) return pointed;
    return defaultVaultPath();
}

bool portableMode() {
    static const bool on = !portableDir().empty();
    return on;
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
        if (makePrivateFolders(utf8Of(zarn))) {
            std::error_code ec;
            fs::rename(base / "olmar" / "vault.json", path, ec);
        }
    }
    return utf8Of(path);
}

std::string locationFile() {
    if (std::string env = desktop::environmentText("ZARN_LOCATION"); !env.empty()) return env;
    return remembered(desktop::roamingAppData(), [] { return utf8Of(roamingBase() / "Zarn" / "location.json"); });
}

std::string pointedVault(std::string* missing) {
    if (missing) missing->clear();
    std::string where = locationFile();
    fs::path file = remembered(where, [&] { return pathOf(where); });
    if (!isFile(file)) return {};  // the usual case, and a stat is cheaper than opening a stream
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parseJSON<nlohmann::json>(text.str());
    if (!parsed || !parsed->is_object()) return {};
    const auto& doc = *parsed;
    auto it = doc.find("vault");
    if (it == doc.end() || !it->is_string()) return {};
    std::string named = it->get<std::string>();
    if (!pathOf(named).is_absolute()) return {};
    if (present(pathOf(named))) return named;
    if (missing) *missing = named;
    return {};
}

static std::string cleaned(const std::string& p) { return utf8Of(pathOf(p).lexically_normal()); }

bool samePath(const std::string& a, const std::string& b) {
    std::string x = cleaned(a), y = cleaned(b);
    // A trailing separator names the same place.
    while (x.size() > 1 && (x.back() == '/' || x.back() == '\\')) x.pop_back();
    while (y.size() > 1 && (y.back() == '/' || y.back() == '\\')) y.pop_back();
    return foldCase(x) == foldCase(y);
}

Status setPointer(const std::string& vault) {
    if (cleaned(vault) == cleaned(defaultVaultPath())) {
        std::error_code ec;
        fs::remove(pathOf(locationFile()), ec);
        if (ec) return fail("couldn't remove " + locationFile() + ": " + ec.message());
        return {};
    }
    nlohmann::json doc = {{"vault", vault}};
    return writeFileAtomic(locationFile(), doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace zarn
