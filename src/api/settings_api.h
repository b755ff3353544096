#pragma once
// The preferences the page reads and the endpoints that change them; each change needs the open vault.
#include <string>

#include "api/frame.h"
#include "settings/prefs.h"

namespace zarn {

// The 20-key preferences object of the status answer, set-prefs and hello-enable. Needs `mu`.
ojson prefsView(server& s);

// "set-theme": a known theme, and a "#" and six hex digits colour when `custom` is sent.
struct SetThemeReq {
    std::string theme;
    std::string custom;
    static constexpr auto keys() {
        return std::tuple{key("theme", &SetThemeReq::theme), key("custom", &SetThemeReq::custom)};
    }
};
Result<ojson> setThemeEndpoint(server& s, Vault& v, const SetThemeReq& r);

// "set-mode": "light" or "dark".
struct SetModeReq {
    std::string mode;
    static constexpr auto keys() { return std::tuple{key("mode", &SetModeReq::mode)}; }
};
Result<ojson> setModeEndpoint(server& s, Vault& v, const SetModeReq& r);

// "set-prefs": any of the preferences, checked first, then applied with their effects; answers
// {"prefs": ...}.
struct SetPrefsReq : PrefChange {
    static constexpr auto keys() {
        return std::tuple{key("autoLockMinutes", &SetPrefsReq::autoLockMinutes),
                          key("clipboardSeconds", &SetPrefsReq::clipboardSeconds),
                          key("lockWithWindows", &SetPrefsReq::lockWithWindows),
                          key("hotkey", &SetPrefsReq::hotkey),
                          key("startWithWindows", &SetPrefsReq::startWithWindows),
                          key("sort", &SetPrefsReq::sort),
                          key("themedCursor", &SetPrefsReq::themedCursor),
                          key("siteIcons", &SetPrefsReq::siteIcons),
                          key("ui", &SetPrefsReq::ui),
                          key("twoFAHints", &SetPrefsReq::twoFAHints),
                          key("browserFill", &SetPrefsReq::browserFill),
                          key("language", &SetPrefsReq::language)};
    }
};
Result<ojson> setPrefsEndpoint(server& s, Vault& v, const SetPrefsReq& r);

}  // namespace zarn
