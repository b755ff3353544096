/*
 * Binds each preference hook to the desktop, bridge, 2FA or vault call that carries it out, and
 * keeps the one process-wide set that prefEffects() hands out.
 */
#include "api/pref_effects.h"

#include "api/bridge_api.h"
#include "bridge/bridge_files.h"
#include "api/server.h"
#include "desktop/desktop.h"
#include "insights/twofa.h"
#include "vault/vault.h"
#include "vault/placement.h"

namespace zarn {

PrefEffects defaultPrefEffects() {
    PrefEffects e;
    e.autostartEnabled = [] { return desktop::autostartEnabled(); };
    e.setAutostart = [](bool on) { return desktop::setAutostart(on); };
    e.portable = [] { return portableMode(); };
    e.packaged = [] { return desktop::packaged(); };
    e.setHotkey = [](bool on) { desktop::setHotkey(on); };
    e.bridgeSetup = [](server& s) { bridgeSetup(s); };
    e.writeExtension = [](server&) { return writeExtension(); };
    e.registerNativeHost = [](server&, bool on) -> Status {
        registerNativeHost(on);
        // Only switching off goes further than the registration: the extension is removed after
        // the host is unregistered.
        if (!on) removeExtension();
        return {};
    };
    e.extensionDir = [](server&) { return extensionDir(); };
    e.dropTwoFACache = [](server& s) { tfaDrop(s.twofa, s.path); };
    e.dropSiteIcons = [](server& s) {
        // A locked vault has no icons to reach, and an empty set needs no save.
        if (!s.v || s.v->Icons.empty()) return;
        s.v->Icons.clear();
        (void)s.v->Save();
    };
    return e;
}

PrefEffects& prefEffects() {
    // Built on the first call and returned by reference, so a replaced hook stays replaced for
    // later callers.
    static PrefEffects effects = defaultPrefEffects();
    return effects;
}

}  // namespace zarn
