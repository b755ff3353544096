#include "bridge/bridge.h"
#include "api/api.h"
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
#include "api/bulk_api.h"
#include "api/transfer_api.h"
#include "items/list.h"
#include "items/notes.h"
#include "items/save.h"
#include "items/versions.h"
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
    add(listEndpoints());
    add(saveEndpoints());
    add(versionEndpoints());
    add(healthEndpoints());
    add(twofaEndpoints());
    add(bridgeEndpoints());
    add(backupEndpoints());
    add(shellEndpoints());
    add(notesEndpoints());
    add(iconEndpoints());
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

        // session, Hello, backups, settings, shell (section D)

        // the browser bridge (section E)

    };
}

}  // namespace

const std::map<std::string, Route>& routes() {
    static const std::map<std::string, Route> all = [] {
        std::map<std::string, Route> out;
        for (auto& r : table()) out.emplace(r.name, std::move(r));
        for (auto& e : allEndpoints()) {
            std::string name = e.name;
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
