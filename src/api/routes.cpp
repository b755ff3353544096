/*
 * Builds the two lookup tables that lead from a request to its handler. table() lists the JSON
 * endpoints by name, and routes() turns that list into a map once and shares it for the life of
 * the process. rawRoutes() joins the core and the bridge handlers that work on the raw request,
 * and builds its map anew on each call. A new JSON endpoint needs one line in table(), under the
 * wrapper that fits how it locks.
 */
#include "api/api.h"
#include "api/bridge_api.h"
#include "api/items_api.h"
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
#include "api/items_api.h"
#include "api/bridge_api.h"
#include "api/settings_api.h"
#include "api/backup_api.h"
#include "vault/generator.h"

namespace zarn {

namespace {

// The wrapper must match the handler's locking. Handlers under route, such as pingEndpoint, use
// the guarded server fields without locking, so they count on `mu` being held already. Those under
// routeOwnLock, such as scanScreenEndpoint, lock `mu` themselves; a std::mutex is not recursive,
// so they must not be entered with it held.
std::vector<Route> table() {
    return {
        // tools
        route("generate", generateEndpoint),
        route("copy-text", copyTextEndpoint),
        route("paste", pasteEndpoint),

        // items: save, list, versions, notes
        route("save", saveEndpoint),
        route("delete", deleteEndpoint),
        route("trash-list", trashListEndpoint),
        route("trash-restore", trashRestoreEndpoint),
        route("trash-delete", trashDeleteEndpoint),
        route("trash-empty", trashEmptyEndpoint),
        route("entries", entriesEndpoint),
        route("item", itemEndpoint),
        route("reveal", revealEndpoint),
        route("copy", copyEndpoint),
        route("favorite", favoriteEndpoint),
        route("history", historyEndpoint),
        route("restore-password", restorePasswordEndpoint),
        route("versions", versionsEndpoint),
        route("restore-version", restoreVersionEndpoint),
        route("set-notes", setNotesEndpoint),

        // bulk edits, tags, merging, import, export, attachments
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

        // insights and icons
        route("health", healthEndpoint),
        routeOwnLock("breach-check", breachCheckEndpoint),
        route("totp", totpEndpoint),
        route("totp-all", totpAllEndpoint),
        route("2fa-hints", twofaHintsEndpoint),
        routeOwnLock("2fa-update", twofaUpdateEndpoint),
        route("icons", iconsEndpoint),
        routeOwnLock("icons-fetch", iconsFetchEndpoint),

        // session, Hello, backups, settings, shell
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

        // the browser bridge
        route("open-extension", openExtensionEndpoint),

    };
}

}  // namespace

const std::map<std::string, Route>& routes() {
    // A local static is initialised once even when threads race to it, and the map is const
    // afterwards, so lookups need no lock.
    static const std::map<std::string, Route> all = [] {
        std::map<std::string, Route> out;
        // The key is copied from r.name before the route is moved into the pair. emplace keeps the
        // first entry for a name, so a repeated name in table() would be ignored without an error.
        for (auto& r : table()) out.emplace(r.name, std::move(r));
        return out;
    }();
    return all;
}

// routes_raw.h does not declare this one, so the signature here has to be kept in step with the
// definition by hand.
std::map<std::string, RawRoute> coreRawRoutes();

std::map<std::string, RawRoute> rawRoutes() {
    std::map<std::string, RawRoute> all;
    // merge moves over only the paths not present yet. If both sources had the same path, the core
    // handler would stay and the bridge one would be dropped with its temporary map.
    all.merge(coreRawRoutes());
    all.merge(bridgeRawRoutes());
    return all;
}

}  // namespace zarn
