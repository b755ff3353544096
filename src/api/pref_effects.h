#pragma once
// What changing a preference does outside the settings file. Each hook defaults to the real
// effect where it exists; the ones whose owners are not wired in yet do nothing. Unit tests may
// replace them in-process.
#include <functional>
#include <string>

#include "util/error.h"

namespace zarn {

struct server;

struct PrefEffects {
    // Start with Windows: the Run entry (the autostart file on Linux).
    std::function<bool()> autostartEnabled;
    std::function<Status(bool on)> setAutostart;
    // Portable mode: the vault lives beside the executable.
    std::function<bool()> portable;
    std::function<bool()> packaged;
    // Asks the tray thread to register or unregister the global hotkey.
    std::function<void(bool on)> setHotkey;
    // Browser fill. Wire to the bridge: writeExtension, registerNativeHost, bridgeSetup, extensionDir.
    std::function<Status(server&)> writeExtension;
    std::function<Status(server&, bool on)> registerNativeHost;
    std::function<void(server&)> bridgeSetup;
    std::function<std::string(server&)> extensionDir;
    // 2FA hints turned off: delete the cache file and empty the loaded directory.
    std::function<void(server&)> dropTwoFACache;
    // Site icons turned off: drop every icon of the open vault and save it (a failed save is ignored).
    std::function<void(server&)> dropSiteIcons;
};

// The process-wide effects, called with `mu` held.
PrefEffects& prefEffects();
// The effects as the program runs them (what prefEffects() starts as).
PrefEffects defaultPrefEffects();

}  // namespace zarn
