#include "settings/pref_effects.h"

#include "bridge/bridge.h"
#include "desktop/desktop.h"
#include "vault/placement.h"

namespace zarn {

PrefEffects defaultPrefEffects() {
    PrefEffects e;
    e.autostartEnabled = [] { return desktop::autostartEnabled(); };
    e.setAutostart = [](bool on) { return desktop::setAutostart(on); };
    e.portable = [] { return !portableDir().empty(); };
    e.packaged = [] { return desktop::packaged(); };
    e.setHotkey = [](bool on) { desktop::setHotkey(on); };
    e.bridgeSetup = [](server& s) { bridgeSetup(s); };
    // Not wired yet: the extension files, the host registration, the 2FA directory and the icon
    // cache land separately.
    e.writeExtension = [](server&) -> Status { return {}; };
    e.registerNativeHost = [](server&, bool) -> Status { return {}; };
    e.extensionDir = [](server&) { return std::string(); };
    e.dropTwoFACache = [](server&) {};
    e.dropSiteIcons = [](server&) {};
    return e;
}

PrefEffects& prefEffects() {
    static PrefEffects effects = defaultPrefEffects();
    return effects;
}

}  // namespace zarn
