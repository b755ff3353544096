#pragma once
// Changing preferences: each change is checked against the allowed values first, then applied
// to the settings and written beside the vault.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "util/error.h"

namespace zarn {

// A theme and, when `custom` is not empty, a new accent colour for it.
Status setTheme(settings& st, const std::string& vaultPath, const std::string& theme, const std::string& custom);
// "light" or "dark".
Status setMode(settings& st, const std::string& vaultPath, const std::string& mode);

// What one preferences change may set: zero, empty and absent values leave a preference alone.
struct PrefChange {
    int64_t autoLockMinutes = 0;
    int64_t clipboardSeconds = 0;
    std::optional<bool> lockWithWindows;
    std::optional<bool> hotkey;
    std::optional<bool> startWithWindows;
    std::string sort;
    std::optional<bool> themedCursor;
    std::optional<bool> siteIcons;
    std::map<std::string, bool> ui;
    std::optional<bool> twoFAHints;
    std::optional<bool> browserFill;
    std::optional<std::string> language;
};

// Refuses a value outside the tables, and start with Windows in portable mode.
Status checkPrefs(const PrefChange& c, bool portable);
// Applies a checked change and writes it. Start with Windows lives outside the settings file and
// Windows Hello is only turned on after a Hello check, so neither is taken here.
Status applyPrefs(settings& st, const std::string& vaultPath, const PrefChange& c);

}  // namespace zarn
