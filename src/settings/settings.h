#pragma once
// The preferences kept in settings.json beside the vault.
#include <map>
#include <optional>
#include <string>

namespace zarn {

struct settings {
    std::string Theme;
    std::string Custom;
    std::string Mode;
    int AutoLockMin = 0;
    int ClipSec = 0;
    std::optional<bool> LockWithWin;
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

    bool lockWithWindows() const { return LockWithWin.value_or(true); }
    bool hotkeyOn() const { return Hotkey.value_or(true); }
    bool helloOn() const { return HelloUnlock.value_or(false); }
    bool cursorOn() const { return Cursor.value_or(true); }
    bool siteIconsOn() const { return SiteIcons.value_or(false); }
    bool browserFillOn() const { return BrowserFill.value_or(false); }
};

// Reads the settings beside the vault at `vaultPath`, normalised; never fails.
settings loadSettings(const std::string& vaultPath);

// "#0A0A0A" or "#FFFFFF": the readable ink on a custom accent colour.
std::string inkFor(const std::string& color);

}  // namespace zarn
