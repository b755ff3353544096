#include "settings/prefs.h"

#include <algorithm>
#include <vector>

namespace zarn {

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool inOpts(const std::vector<int>& opts, int64_t v) { return std::find(opts.begin(), opts.end(), v) != opts.end(); }

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

Status setTheme(settings& st, const std::string& vaultPath, const std::string& theme, const std::string& custom) {
    if (!contains(themes, theme)) return refuse(ErrKind::invalid, "Unknown theme");
    std::string color = st.Custom;
    if (!custom.empty()) {
        if (!matchesHexColor(custom)) return refuse(ErrKind::invalid, "Color must look like #22C55E");
        color = upper(custom);
    }
    if (theme == "custom" && color.empty()) return refuse(ErrKind::invalid, "Pick a color first");
    return updateSettings(st, vaultPath, [&](settings& next) {
        next.Theme = theme;
        next.Custom = color;
    });
}

Status setMode(settings& st, const std::string& vaultPath, const std::string& mode) {
    if (mode != "light" && mode != "dark") return refuse(ErrKind::invalid, "Mode must be light or dark");
    return updateSettings(st, vaultPath, [&](settings& next) { next.Mode = mode; });
}

Status checkPrefs(const PrefChange& c, bool portable) {
    if (c.autoLockMinutes != 0 && !inOpts(autoLockOpts, c.autoLockMinutes))
        return refuse(ErrKind::invalid, "Unsupported auto-lock time");
    if (c.clipboardSeconds != 0 && !inOpts(clipboardOpts, c.clipboardSeconds))
        return refuse(ErrKind::invalid, "Unsupported clipboard time");
    if (!c.sort.empty() && c.sort != "name" && c.sort != "recent")
        return refuse(ErrKind::invalid, "Unknown sort order");
    if (c.language && !contains(languages, *c.language)) return refuse(ErrKind::invalid, "Unknown language");
    if (c.startWithWindows.value_or(false) && portable)
        return refuse(ErrKind::invalid,
                      "Start with Windows is off in portable mode, so a USB copy never takes over this PC's startup");
    return {};
}

Status applyPrefs(settings& st, const std::string& vaultPath, const PrefChange& c) {
    return updateSettings(st, vaultPath, [&](settings& next) {
        if (c.autoLockMinutes != 0) next.AutoLockMin = int(c.autoLockMinutes);
        if (c.clipboardSeconds != 0) next.ClipSec = int(c.clipboardSeconds);
        if (c.lockWithWindows) next.LockWithWindows = c.lockWithWindows;
        if (c.hotkey) next.Hotkey = c.hotkey;
        if (c.themedCursor) next.Cursor = c.themedCursor;
        if (c.siteIcons) next.SiteIcons = c.siteIcons;
        if (c.twoFAHints) next.TwoFAHints = c.twoFAHints;
        if (c.browserFill) next.BrowserFill = c.browserFill;
        if (!c.sort.empty()) next.Sort = c.sort;
        if (c.language) next.Language = *c.language;
        for (const auto& [name, on] : c.ui)
            if (uiDefaults.contains(name)) next.UI[name] = on;
    });
}

}  // namespace zarn
