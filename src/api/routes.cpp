#include "api/api.h"
#include "api/bridge_api.h"
#include "api/items_api.h"
#include "api/frame.h"
#include "api/tools_api.h"
#include "api/hello.h"
#include "api/routes_raw.h"
#include "api/session.h"
#include "api/tools_api.h"
#include "api/health_api.h"
#include "api/shell_api.h"
#include "icons/icons.h"
#include "api/totp_api.h"
#include "insights/twofa.h"
#include "items/bulk.h"
#include "items/export.h"
#include "items/import.h"
#include "items/attachments.h"
#include "settings/prefs.h"
#include "api/backup_api.h"
#include "vault/generator.h"

namespace zarn {

std::vector<Endpoint> allEndpoints() {
    std::vector<Endpoint> all;
    auto add = [&](std::vector<Endpoint> more) {
        for (auto& e : more) all.push_back(std::move(e));
    };
    add(sessionEndpoints());
    add(helloEndpoints());
    add(totpEndpoints());
    add(settingsEndpoints());
    add(bulkEndpoints());
    add(mergeEndpoints());
    add(tagEndpoints());
    add(healthEndpoints());
    add(twofaEndpoints());
    add(backupEndpoints());
    add(shellEndpoints());
    add(importEndpoints());
    add(exportEndpoints());
    add(iconEndpoints());
    add(attachmentEndpoints());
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

        // bulk edits, tags, merging, import, export, attachments (section B)

        // insights and icons (section C)

        // session, Hello, backups, settings, shell (section D)

        // the browser bridge (section E)
        route("open-extension", openExtensionEndpoint),

    };
}

}  // namespace

const std::map<std::string, Route>& routes() {
    static const std::map<std::string, Route> all = [] {
        std::map<std::string, Route> out;
        for (auto& r : table()) out.emplace(r.name, std::move(r));
        for (auto& e : allEndpoints()) {
            std::string name = e.name;  // legacy() takes the endpoint, name and all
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
