#include "desktop/window_prefs.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/files.h"
#include "util/json_parse.h"
#include "util/paths.h"

namespace zarn::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

const json& windowPrefs() {
    static const json prefs = {
        {"credentials_enable_service", false},
        {"credentials_enable_autosignin", false},
        {"profile", {{"password_manager_enabled", false}}},
        {"autofill", {{"enabled", false}, {"profile_enabled", false}, {"credit_card_enabled", false}}},
        {"translate", {{"enabled", false}}},
        {"browser", {{"enable_spellchecking", false}}},
        {"spellcheck", {{"use_spelling_service", false}}},
    };
    return prefs;
}

void mergePrefs(json& dst, const json& src) {
    for (auto it = src.begin(); it != src.end(); ++it) {
        if (it.value().is_object()) {
            json& sub = dst[it.key()];
            if (!sub.is_object()) sub = json::object();
            mergePrefs(sub, it.value());
        } else {
            dst[it.key()] = it.value();
        }
    }
}

Status ensureWindowPrefs(const std::string& profileDir) {
    fs::path dir = pathOf(profileDir) / "Default";
    fs::path file = dir / "Preferences";
    json prefs = json::object();
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            auto parsed = parseJSON<json>(ss.str());
            if (parsed && parsed->is_object()) prefs = std::move(*parsed);
        }
    }
    mergePrefs(prefs, windowPrefs());
    std::string text;
    try {
        text = prefs.dump();
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    if (auto made = makePrivateFolders(utf8Of(dir)); !made) return made;
    // Folders an older Zarn made readable to others are ours, so they are narrowed too.
    std::error_code ec;
    for (const fs::path& own : {pathOf(profileDir).parent_path(), pathOf(profileDir), dir})
        fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace, ec);
    return writeFileAtomic(utf8Of(file), text);
}

std::vector<std::string> browserArgs(const std::string& url, const std::string& profileDir) {
    return {
        "--app=" + url,
        "--user-data-dir=" + profileDir,
        "--window-size=1060,720",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--disable-sync",
        "--disable-features=Translate",
        "--disable-pinch",
        "--overscroll-history-navigation=0",
    };
}

void cleanProfile(const std::string& localAppData) {
    std::error_code ec;
    fs::path profile = pathOf(localAppData) / "Zarn" / "window";
    fs::remove_all(profile / "Default" / "Sessions", ec);
    fs::remove(profile / "Default" / "Current Session", ec);
    fs::remove(profile / "Default" / "Last Session", ec);
    fs::path legacy = pathOf(localAppData) / "Movo";
    if (fs::is_directory(legacy, ec)) {
        fs::remove_all(legacy / "window", ec);
        fs::remove(legacy, ec);  // only succeeds when nothing else was in it
    }
}

}  // namespace zarn::desktop
