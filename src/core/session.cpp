#include "core/session.h"

#include <algorithm>

#include "core/lifecycle.h"
#include "desktop/desktop.h"
#include "settings/prefs.h"
#include "vault/backups.h"
#include "vault/placement.h"

namespace zarn {

constexpr const char* kVersion = "1.3.1";

ojson statusView(server& s) {
    ojson out;
    out["exists"] = vaultExists(s);
    out["unlocked"] = bool(s.v);
    out["path"] = s.path;
    out["prefs"] = prefsView(s);
    out["native"] = true;
    out["tray"] = s.trayOK;
    out["hotkeyOK"] = s.hotkeyOK;
    out["lastBackup"] = s.st.LastBackup;
    out["backupsDir"] = backupsDir(s.path);
    out["autoBackups"] = listAutoBackups(s.path).size();
    out["autoLockMinutes"] = s.st.AutoLockMin;
    out["helloAvailable"] = s.helloAvail;
    out["helloReady"] = false;
    out["missingVault"] = "";
    out["movedVault"] = false;
    out["portable"] = !portableDir().empty();
    out["packaged"] = desktop::packaged();
    out["version"] = kVersion;
    return out;
}

void slowDown(server& s) {
    s.fails++;
    auto wait = std::min(std::chrono::milliseconds(500) * s.fails, std::chrono::milliseconds(5000));
    s.clock->sleep(wait);
}

std::vector<Endpoint> sessionEndpoints() {
    return {
        {"status", false, [](server& s, const ApiReq&) -> Result<ojson> { return statusView(s); }},
        {"lock", false,
         [](server& s, const ApiReq&) -> Result<ojson> {
             lockWith(s, "manual");
             return ojson::object();
         }},
    };
}

}  // namespace zarn
