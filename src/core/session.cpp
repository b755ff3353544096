#include "core/session.h"

namespace zarn {

constexpr const char* kVersion = "1.3.1";

ojson statusView(server& s) {
    ojson out;
    out["exists"] = vaultExists(s);
    out["unlocked"] = bool(s.v);
    out["path"] = s.path;
    out["prefs"] = ojson::object();
    out["native"] = true;
    out["tray"] = s.trayOK;
    out["hotkeyOK"] = s.hotkeyOK;
    out["lastBackup"] = s.st.LastBackup;
    out["backupsDir"] = "";
    out["autoBackups"] = 0;
    out["autoLockMinutes"] = s.st.AutoLockMin;
    out["helloAvailable"] = s.helloAvail;
    out["helloReady"] = false;
    out["missingVault"] = "";
    out["movedVault"] = false;
    out["portable"] = false;
    out["packaged"] = false;
    out["version"] = kVersion;
    return out;
}

std::vector<Endpoint> sessionEndpoints() {
    return {
        {"status", false, [](server& s, const ApiReq&) -> Result<ojson> { return statusView(s); }},
    };
}

}  // namespace zarn
