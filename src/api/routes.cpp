#include "bridge/bridge.h"
#include "api/api.h"
#include "api/frame.h"
#include "api/tools_api.h"
#include "api/hello.h"
#include "api/routes_raw.h"
#include "api/session.h"
#include "api/tools_api.h"
#include "api/insights_api.h"
#include "api/shell_api.h"
#include "api/icons_api.h"
#include "api/bulk_api.h"
#include "api/transfer_api.h"
#include "items/list.h"
#include "items/notes.h"
#include "items/save.h"
#include "items/versions.h"
#include "api/settings_api.h"
#include "api/backup_api.h"
#include "vault/generator.h"

namespace zarn {

std::vector<Endpoint> allEndpoints() {
    std::vector<Endpoint> all;
    auto add = [&](std::vector<Endpoint> more) {
        for (auto& e : more) all.push_back(std::move(e));
    };
    add(listEndpoints());
    add(saveEndpoints());
    add(versionEndpoints());
    add(bridgeEndpoints());
    add(notesEndpoints());
    return all;
}

namespace {

// An endpoint still written against the shared request record.
Route legacy(Endpoint ep) {
    return {ep.name, ep.raw, [fn = std::move(ep.fn), raw = ep.raw](server& s, const json& body) -> Result<ojson> {
                auto req = decodeApiReqDoc(body);
                if (!req) return std::unexpected(frame::badRequest());
                if (raw) return fn(s, *req);
                std::lock_guard l(s.mu);
                return fn(s, *req);
            }};
}

std::vector<Route> table() {
    return {
        // tools
        route("generate", generateEndpoint),
        route("copy-text", copyTextEndpoint),
        route("paste", pasteEndpoint),

        // items: save, list, versions, notes (section A)

        // bulk edits, tags, merging, import, export, attachments (section B)
        route("rename-many", renameManyEndpoint),
        route("bulk", bulkEndpoint),
        route("rename-tag", renameTagEndpoint),
        route("merge", mergeEndpoint),
        route("import", importEndpoint),
        routeOwnLock("export", exportEndpoint),
        route("attach", attachEndpoint),
        route("detach", detachEndpoint),
        route("file", fileEndpoint),
        routeOwnLock("file-save", fileSaveEndpoint),
        route("set-look", setLookEndpoint),

        // insights and icons (section C)
        route("health", healthEndpoint),
        routeOwnLock("breach-check", breachCheckEndpoint),
        route("totp", totpEndpoint),
        route("totp-all", totpAllEndpoint),
        route("2fa-hints", twofaHintsEndpoint),
        routeOwnLock("2fa-update", twofaUpdateEndpoint),
        route("icons", iconsEndpoint),
        routeOwnLock("icons-fetch", iconsFetchEndpoint),

        // session, Hello, backups, settings, shell (section D)
        route("status", statusEndpoint),
        route("ping", pingEndpoint),
        route("create", createEndpoint),
        route("unlock", unlockEndpoint),
        route("recover", recoverEndpoint),
        route("lock", lockEndpoint),
        route("change-master", changeMasterEndpoint),
        route("new-recovery", newRecoveryEndpoint),
        route("hello-unlock", helloUnlockEndpoint),
        routeOwnLock("hello-enable", helloEnableEndpoint),
        routeOwnLock("backup-save", backupSaveEndpoint),
        routeOwnLock("restore-pick", restorePickEndpoint),
        routeOwnLock("merge-file", mergeFileEndpoint),
        route("restore", restoreEndpoint),
        route("open-backups", openBackupsEndpoint),
        routeOwnLock("save-text", saveTextEndpoint),
        routeOwnLock("vault-move", vaultMoveEndpoint),
        routeOwnLock("vault-use", vaultUseEndpoint),
        route("set-theme", setThemeEndpoint),
        route("set-mode", setModeEndpoint),
        route("set-prefs", setPrefsEndpoint),
        route("open-url", openUrlEndpoint),
        routeOwnLock("scan-screen", scanScreenEndpoint),
        route("open-startup-settings", openStartupSettingsEndpoint),

        // the browser bridge (section E)

    };
}

}  // namespace

const std::map<std::string, Route>& routes() {
    static const std::map<std::string, Route> all = [] {
        std::map<std::string, Route> out;
        for (auto& r : table()) out.emplace(r.name, std::move(r));
        for (auto& e : allEndpoints()) {
            std::string name = e.name;  // read before the endpoint is moved into its route
            out.emplace(std::move(name), legacy(std::move(e)));
        }
        return out;
    }();
    return all;
}

std::map<std::string, RawRoute> coreRawRoutes();

std::map<std::string, RawRoute> rawRoutes() {
    std::map<std::string, RawRoute> all;
    all.merge(coreRawRoutes());
    all.merge(bridgeRawRoutes());
    return all;
}

}  // namespace zarn
