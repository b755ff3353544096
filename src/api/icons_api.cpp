/*
 * Answers the stored site icons as base64 text and fetches new ones in three steps: choose the
 * hosts under `mu`, download without it, then lock again to store the results. The vault pointer
 * taken in the first step decides in the last whether the results still apply.
 */
#include "api/icons_api.h"

#include <memory>

#include "icons/icons.h"
#include "util/base64.h"
#include "vault/vault.h"

namespace zarn {

Result<ojson> iconsEndpoint(server& s, Vault& v, const NoRequest&) {
    ojson out = ojson::object();
    if (s.st.siteIconsOn())
        for (const auto& [host, icon] : v.Icons)
            if (!icon.png.empty()) out[host] = base64Encode(icon.png);
    return ojson{{"icons", std::move(out)}};
}

Result<ojson> iconsFetchEndpoint(server& s, const IconsFetchReq& r) {
    // Tried, not waited for: a second call answers busy at once. The lock lasts until the results
    // are stored.
    std::unique_lock busy(s.icons.fetching, std::try_to_lock);
    if (!busy.owns_lock()) return ojson{{"busy", true}};
    std::vector<std::string> hosts;
    std::shared_ptr<Vault> vault;
    {
        std::lock_guard l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        if (!s.st.siteIconsOn()) return refuse(ErrKind::invalid, "Website icons are turned off");
        // Holding this pointer keeps the vault's address from being reused, so the later
        // comparison cannot match a newly opened vault.
        vault = s.v;
        hosts = iconHostsToFetch(**v, r.on);
    }
    if (hosts.empty()) return ojson{{"checked", 0}, {"found", 0}};

    auto results = fetchIcons(newIconClient(testIconBase()), hosts);

    std::lock_guard l(s.mu);
    // The same vault still open: a lock (or a lock and unlock) meanwhile voids these results.
    if (!s.v || s.v != vault || !s.st.siteIconsOn()) return fail("Zarn was locked before the icons finished");
    auto found = storeIcons(*s.v, hosts, results);
    if (!found) return std::unexpected(found.error());
    return ojson{{"checked", hosts.size()}, {"found", *found}};
}

}  // namespace zarn
