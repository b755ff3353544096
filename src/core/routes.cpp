#include "bridge/bridge.h"
#include "core/api.h"
#include "core/hello.h"
#include "core/routes_raw.h"
#include "core/session.h"
#include "desktop/clipboard_api.h"
#include "insights/health_api.h"
#include "desktop/shell_api.h"
#include "icons/icons.h"
#include "insights/totp_api.h"
#include "insights/twofa.h"
#include "items/bulk.h"
#include "items/export.h"
#include "items/import.h"
#include "items/attachments.h"
#include "items/list.h"
#include "items/notes.h"
#include "items/save.h"
#include "items/versions.h"
#include "settings/prefs.h"
#include "vault/backup_api.h"
#include "vault/generator.h"

namespace zarn {

std::vector<Endpoint> allEndpoints() {
    std::vector<Endpoint> all;
    auto add = [&](std::vector<Endpoint> more) {
        for (auto& e : more) all.push_back(std::move(e));
    };
    add(sessionEndpoints());
    add(helloEndpoints());
    add(clipboardEndpoints());
    add(totpEndpoints());
    add(settingsEndpoints());
    add(generatorEndpoints());
    add(listEndpoints());
    add(saveEndpoints());
    add(versionEndpoints());
    add(bulkEndpoints());
    add(mergeEndpoints());
    add(tagEndpoints());
    add(healthEndpoints());
    add(twofaEndpoints());
    add(bridgeEndpoints());
    add(backupEndpoints());
    add(shellEndpoints());
    add(notesEndpoints());
    add(importEndpoints());
    add(exportEndpoints());
    add(iconEndpoints());
    add(attachmentEndpoints());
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
