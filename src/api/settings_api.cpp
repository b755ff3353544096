/*
 * Reports the preferences and changes them, with stored values in the server's settings and
 * outside effects behind prefEffects(). Theme and mode are passed straight to the settings code. A
 * set-prefs request is checked as a whole, then changes autostart, stores the settings and last
 * runs the hotkey, bridge, 2FA and icon effects. Its answer is built afresh by prefsView(), so the
 * page sees the state after the change.
 */
#include "api/settings_api.h"

#include "api/pref_effects.h"
#include "util/localtime.h"
#include "util/version.h"

namespace zarn {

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
    // In portable mode this is false without asking the system.
    out.add("startWithWindows", !portable && fx.autostartEnabled());
    out.add("portable", portable);
    out.add("packaged", fx.packaged());
    out.add("sort", st.Sort);
    out.add("themedCursor", st.cursorOn());
    out.add("siteIcons", st.siteIconsOn());
    // Tells "never chosen" from "chosen", which siteIcons alone cannot show.
    out.add("siteIconsAsked", st.SiteIcons.has_value());
    out.add("ui", st.uiView());
    out.add("twoFAHints", st.TwoFAHints.value_or(false));
    out.add("browserFill", st.browserFillOn());
    out.add("extensionDir", fx.extensionDir(s));
    // A zero time means the extension was never used and is sent as empty text, not as a date.
    out.add("extensionUsed", s.bridge.used == WallTime{} ? std::string() : rfc3339Local(s.bridge.used));
    out.add("extensionVersion", s.bridge.extVersion);
    out.add("version", kVersion);
    out.add("language", st.Language);
    return out.take();
}

Result<ojson> setThemeEndpoint(server& s, Vault&, const SetThemeReq& r) {
    if (auto done = setTheme(s.st, s.path, r.theme, r.custom); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> setModeEndpoint(server& s, Vault&, const SetModeReq& r) {
    if (auto done = setMode(s.st, s.path, r.mode); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> setPrefsEndpoint(server& s, Vault&, const SetPrefsReq& r) {
    auto& fx = prefEffects();
    if (auto ok = checkPrefs(r, fx.portable()); !ok) return std::unexpected(ok.error());

    // Done before the settings are stored, so a refused autostart change returns with them
    // untouched.
    if (r.startWithWindows)
        if (auto done = fx.setAutostart(*r.startWithWindows); !done)
            return failWrap("could not change startup setting: ", done.error());

    // Read before applyPrefs changes the settings. Sending hotkey as true when it is on already
    // then causes no new registration.
    bool hotkeyWas = s.st.hotkeyOn();
    if (auto done = applyPrefs(s.st, s.path, r); !done) return std::unexpected(done.error());

    if (s.st.hotkeyOn() != hotkeyWas && s.trayOK) fx.setHotkey(s.st.hotkeyOn());

    if (r.browserFill) {
        if (*r.browserFill) {
            if (auto w = fx.writeExtension(s); !w) return failWrap("couldn't set up the extension folder: ", w.error());
        } else {
            (void)fx.registerNativeHost(s, false);
        }
        // Runs after switching on and after switching off, once the step for that direction is
        // done.
        fx.bridgeSetup(s);
    }
    // These are optionals: one that was not sent does not equal false, so only an explicit "off"
    // drops the data.
    if (r.twoFAHints == false) fx.dropTwoFACache(s);
    if (r.siteIcons == false) fx.dropSiteIcons(s);
    return ojson{{"prefs", prefsView(s)}};
}

}  // namespace zarn
