#include "settings/prefs.h"

#include <algorithm>

#include "settings/pref_effects.h"
#include "util/localtime.h"
#include "util/version.h"

namespace zarn {

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool inOpts(const std::vector<int>& opts, int64_t v) {
    return std::find(opts.begin(), opts.end(), v) != opts.end();
}

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Locked vaults refuse every preference change; an unlocked one counts the call as activity.
Handler needsUnlocked(Result<ojson> (*apply)(server&, const ApiReq&)) {
    return [apply](server& s, const ApiReq& req) -> Result<ojson> {
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
        return apply(s, req);
    };
}

}  // namespace

ojson prefsView(server& s) {
    const settings& st = s.st;
    auto& fx = prefEffects();
    bool portable = fx.portable();
    objectBuilder out(21);
    out.add("autoLockMinutes", st.AutoLockMin);
    out.add("clipboardSeconds", st.ClipSec);
    out.add("lockWithWindows", st.lockWithWindows());
    out.add("hotkey", st.hotkeyOn());
    out.add("helloUnlock", st.helloOn());
    out.add("startWithWindows", !portable && fx.autostartEnabled());
    out.add("portable", portable);
    out.add("packaged", fx.packaged());
    out.add("sort", st.Sort);
    out.add("themedCursor", st.cursorOn());
    out.add("siteIcons", st.siteIconsOn());
    out.add("siteIconsAsked", st.SiteIcons.has_value());
    out.add("ui", st.uiView());
    out.add("twoFAHints", st.TwoFAHints.value_or(false));
    out.add("browserFill", st.browserFillOn());
    out.add("extensionDir", fx.extensionDir(s));
    out.add("extensionUsed", s.bridge.used == WallTime{} ? std::string() : rfc3339Local(s.bridge.used));
    out.add("extensionVersion", s.bridge.extVersion);
    out.add("version", kVersion);
    out.add("language", st.Language);
    return out.take();
}

Result<ojson> applyTheme(server& s, const ApiReq& req) {
    if (!contains(themes, req.Theme)) return refuse(ErrKind::invalid, "Unknown theme");
    std::string color = s.st.Custom;
    if (!req.Custom.empty()) {
        if (!matchesHexColor(req.Custom)) return refuse(ErrKind::invalid, "Color must look like #22C55E");
        color = upper(req.Custom);
    }
    if (req.Theme == "custom" && color.empty()) return refuse(ErrKind::invalid, "Pick a color first");
    if (auto r = updateSettings(s, [&](settings& st) {
            st.Theme = req.Theme;
            st.Custom = color;
        });
        !r)
        return std::unexpected(r.error());
    return ojson::object();
}

Result<ojson> applyMode(server& s, const ApiReq& req) {
    if (req.Mode != "light" && req.Mode != "dark") return refuse(ErrKind::invalid, "Mode must be light or dark");
    if (auto r = updateSettings(s, [&](settings& st) { st.Mode = req.Mode; }); !r) return std::unexpected(r.error());
    return ojson::object();
}

Result<ojson> applyPrefs(server& s, const ApiReq& req) {
    auto& fx = prefEffects();
    if (req.AutoLockMinutes != 0 && !inOpts(autoLockOpts, req.AutoLockMinutes))
        return refuse(ErrKind::invalid, "Unsupported auto-lock time");
    if (req.ClipboardSeconds != 0 && !inOpts(clipboardOpts, req.ClipboardSeconds))
        return refuse(ErrKind::invalid, "Unsupported clipboard time");
    if (!req.Sort.empty() && req.Sort != "name" && req.Sort != "recent") return refuse(ErrKind::invalid, "Unknown sort order");
    if (req.Language && !contains(languages, *req.Language)) return refuse(ErrKind::invalid, "Unknown language");
    if (req.StartWithWindows.value_or(false) && fx.portable())
        return refuse(ErrKind::invalid, "Start with Windows is off in portable mode, so a USB copy never takes over this PC's startup");

    if (req.StartWithWindows)
        if (auto r = fx.setAutostart(*req.StartWithWindows); !r)
            return failWrap("could not change startup setting: ", r.error());

    bool hotkeyWas = s.st.hotkeyOn();
    auto r = updateSettings(s, [&](settings& st) {
        if (req.AutoLockMinutes != 0) st.AutoLockMin = int(req.AutoLockMinutes);
        if (req.ClipboardSeconds != 0) st.ClipSec = int(req.ClipboardSeconds);
        if (req.LockWithWindows) st.LockWithWin = req.LockWithWindows;
        if (req.Hotkey) st.Hotkey = req.Hotkey;
        // helloUnlock is not taken here: only hello-enable turns it on, after a Hello check.
        if (req.ThemedCursor) st.Cursor = req.ThemedCursor;
        if (req.SiteIcons) st.SiteIcons = req.SiteIcons;
        if (req.TwoFAHints) st.TwoFAHints = req.TwoFAHints;
        if (req.BrowserFill) st.BrowserFill = req.BrowserFill;
        if (!req.Sort.empty()) st.Sort = req.Sort;
        if (req.Language) st.Language = *req.Language;
        for (const auto& [name, on] : req.UI)
            if (uiDefaults.contains(name)) st.UI[name] = on;
    });
    if (!r) return std::unexpected(r.error());

    if (s.st.hotkeyOn() != hotkeyWas && s.trayOK) fx.setHotkey(s.st.hotkeyOn());

    if (req.BrowserFill) {
        if (*req.BrowserFill) {
            if (auto w = fx.writeExtension(s); !w) return failWrap("couldn't set up the extension folder: ", w.error());
        } else {
            (void)fx.registerNativeHost(s, false);
        }
        fx.bridgeSetup(s);
    }
    if (req.TwoFAHints == false) fx.dropTwoFACache(s);
    if (req.SiteIcons == false) fx.dropSiteIcons(s);
    return ojson{{"prefs", prefsView(s)}};
}

std::vector<Endpoint> settingsEndpoints() {
    return {
        {"set-theme", false, needsUnlocked(applyTheme)},
        {"set-mode", false, needsUnlocked(applyMode)},
        {"set-prefs", false, needsUnlocked(applyPrefs)},
    };
}

}  // namespace zarn
