#include "bridge/bridge_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ranges>

#include <nlohmann/json.hpp>

#include "bridge/embedded_tree.h"
#include "desktop/desktop.h"
#include "desktop/files.h"
#include "desktop/host_os.h"
#include "util/paths.h"

namespace zarn {

namespace fs = std::filesystem;

std::string bridgeFile() {
    if (const char* env = std::getenv("ZARN_BRIDGE"); env && *env) return env;
    std::string base = desktop::localAppData();
    if (base.empty()) {
        std::error_code ec;
        base = utf8Of(fs::temp_directory_path(ec));
    }
    return remembered(base, [&] { return utf8Of(pathOf(base) / "Zarn" / "bridge.json"); });
}

std::string extensionDir() {
    std::string file = bridgeFile();
    return remembered(file, [&] { return utf8Of(pathOf(file).parent_path() / "extension"); });
}

Result<std::string> hostExe() {
    if (desktop::packaged()) return utf8Of(pathOf(desktop::localAppData()) / "Microsoft" / "WindowsApps" / "Zarn.exe");
    std::string exe = desktop::executablePath();
    if (exe.empty()) return fail("couldn't find the program's path");
    return exe;
}

std::string nativeManifest(const std::string& exePath) {
    nlohmann::ordered_json origins = nlohmann::ordered_json::array();
    for (auto id : extensionIDs) origins.push_back("chrome-extension://" + std::string(id) + "/");
    nlohmann::ordered_json m = {
        {"allowed_origins", origins},
        {"description", "Zarn password manager"},
        {"name", nativeHostName},
        {"path", exePath},
        {"type", "stdio"},
    };
    return m.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void registerNativeHost(bool on) {
    std::string manifestPath = utf8Of(pathOf(bridgeFile()).parent_path() / "native-host.json");
    if (!on) {
        desktop::setNativeHostRegistration(manifestPath, {}, false);
        std::error_code ec;
        fs::remove(pathOf(manifestPath), ec);
        return;
    }
    auto exe = hostExe();
    if (!exe) return;
    std::string manifest = nativeManifest(*exe);
    if (!writeFileAtomic(manifestPath, manifest)) return;
    desktop::setNativeHostRegistration(manifestPath, manifest, true);
}

namespace {

bool sameBytes(const fs::path& file, std::string_view want) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size != want.size()) return false;
    std::ifstream in(file, std::ios::binary);
    std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.good() || in.eof() ? have == want : false;
}

}  // namespace

Status writeExtensionTo(const std::string& dir) {
    fs::path base = pathOf(dir);
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return fail("couldn't create " + dir + ": " + ec.message());
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (const auto& e : extensionTree) {
        fs::path target = base / pathOf(e.path);  // "/" is a separator on Windows too
        if (e.folder) {
            fs::create_directories(target, ec);
            if (ec) return fail("couldn't create " + utf8Of(target) + ": " + ec.message());
            fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace, ec);
            continue;
        }
        if (sameBytes(target, e.bytes)) continue;
        if (auto w = writeFileAtomic(utf8Of(target), e.bytes); !w) return w;
    }
    return {};
}

Status writeExtension() { return writeExtensionTo(extensionDir()); }

void removeExtensionFrom(const std::string& dir) {
    fs::path base = pathOf(dir);
    std::error_code ec;
    for (const auto& node : std::views::reverse(extensionTree)) {
        fs::path target = base / pathOf(node.path);
        if (node.folder) {
            if (fs::is_empty(target, ec)) fs::remove(target, ec);
        } else if (sameBytes(target, node.bytes)) {
            fs::remove(target, ec);
        }
    }
    if (fs::is_empty(base, ec)) fs::remove(base, ec);
}

void removeExtension() { removeExtensionFrom(extensionDir()); }

}  // namespace zarn
