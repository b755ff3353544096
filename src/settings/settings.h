#pragma once
// The preferences kept in settings.json beside the vault.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace zarn {

struct settings {
    std::string Theme;
    std::string Custom;
    std::string Mode;
    int AutoLockMin = 0;
    int ClipSec = 0;
    std::optional<bool> LockWithWindows;
    std::optional<bool> Hotkey;
    std::string LastBackup;
    std::optional<bool> HelloUnlock;
    std::string Sort;
    std::optional<bool> Cursor;
    std::optional<bool> SiteIcons;
    std::map<std::string, bool> UI;
    std::optional<bool> TwoFAHints;
    std::optional<bool> BrowserFill;
    std::string Language;

    bool lockWithWindows() const { return LockWithWindows.value_or(true); }
    bool hotkeyOn() const { return Hotkey.value_or(true); }
    bool helloOn() const { return HelloUnlock.value_or(false); }
    bool cursorOn() const { return Cursor.value_or(true); }
    bool siteIconsOn() const { return SiteIcons.value_or(false); }
    bool browserFillOn() const { return BrowserFill.value_or(false); }
    // The page switches: the defaults, each overridden by a stored switch of the same name.
    std::map<std::string, bool> uiView() const;

    bool operator==(const settings&) const = default;
};

// The allowed values, fixed for the life of the process.
extern const std::vector<std::string> themes;
extern const std::vector<int> autoLockOpts;
extern const std::vector<int> clipboardOpts;
extern const std::vector<std::string> languages;
extern const std::map<std::string, bool> uiDefaults;
// A custom accent colour: "#" and exactly six hexadecimal digits.
inline constexpr std::string_view hexColor = "^#[0-9A-Fa-f]{6}$";
bool matchesHexColor(std::string_view text);

// settings.json in the vault file's folder.
std::string settingsPath(const std::string& vaultPath);

// The record a settings file's text holds, before defaults: text that is not JSON gives an empty
// record, and a value of the wrong type leaves only that setting empty.
settings parseSettings(std::string_view text);
// Fills in the defaults and drops values outside the tables.
void normaliseSettings(settings& st);
// Reads the settings beside the vault at `vaultPath`, normalised; never fails.
settings loadSettings(const std::string& vaultPath);

// The file's text: indented by two blanks, empty, 0 and absent values left out, no final line end.
std::string settingsText(const settings& st);

// Writes the settings beside the vault at `vaultPath`; "could not save settings: " + cause on failure.
Status writeSettings(const settings& st, const std::string& vaultPath);
// Applies `change` to `st` and writes it; when the write fails the old settings come back.
Status updateSettings(settings& st, const std::string& vaultPath, const std::function<void(settings&)>& change);

// "#0A0A0A" or "#FFFFFF", whichever reads better on the colour `color` ("#" and six hex digits).
std::string inkFor(const std::string& color);

}  // namespace zarn
