/*
 * Joins the open vault, the clock and two caches in the server, breach counts and the 2FA
 * directory, into health reports, current codes and 2FA suggestions. The two endpoints that go to
 * the network copy what they need under `mu`, release it for the transfer and lock again to keep
 * the result. Since the state can change in between, both check it again before they answer.
 */
#include "api/insights_api.h"

#include <chrono>

#include "insights/breach.h"
#include "insights/health.h"
#include "insights/totp.h"
#include "insights/twofa.h"
#include "items/item_access.h"
#include "vault/vault.h"

namespace zarn {

namespace {

// Rounds down to whole seconds: 59.9 s counts as 59, not 60.
std::chrono::sys_seconds nowSeconds(server& s) { return std::chrono::floor<std::chrono::seconds>(s.clock->wall()); }

// A missing and an empty "totp" both give null. The pointer leads into the entry itself, so it
// holds only while that entry is left unchanged.
const std::string* totpSecret(const Entry& e) {
    auto it = e.extra.find("totp");
    return it == e.extra.end() || it->second.empty() ? nullptr : &it->second;
}

// A setting that was never made counts as off.
bool hintsOn(const server& s) { return s.st.TwoFAHints.value_or(false); }

}  // namespace

Result<ojson> healthEndpoint(server& s, Vault& v, const NoRequest&) {
    return healthReport(v, s.breach, s.clock->wall());
}

Result<ojson> breachCheckEndpoint(server& s, const NoRequest&) {
    std::vector<std::string> hashes;
    {
        std::lock_guard l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        hashes = passwordHashes(**v);
    }
    auto found = lookUpHashes(hashes, breachBase());
    if (!found) return std::unexpected(found.error());
    std::lock_guard l(s.mu);
    recordBreaches(s.breach, *found, stampNow(*s.clock));
    // The vault is looked up afresh, since it may have been locked during the lookup; the report
    // covers the one open now.
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    return healthReport(**v, s.breach, s.clock->wall());
}

Result<ojson> totpEndpoint(server& s, Vault& v, const TotpReq& r) {
    auto it = v.Entries.find(r.name);
    const std::string* secret = it == v.Entries.end() ? nullptr : totpSecret(it->second);
    if (!secret) return refuse(ErrKind::notFound, "No 2FA secret saved for this item");
    auto cfg = parseTOTP(*secret);
    if (!cfg) return refuse(ErrKind::invalid, cfg.error().msg);
    auto c = cfg->code(nowSeconds(s));
    if (!c) return std::unexpected(c.error());
    ojson out;
    out["code"] = c->code;
    out["remaining"] = c->remaining;
    out["period"] = cfg->period;
    return out;
}

Result<ojson> totpAllEndpoint(server& s, Vault& v, const NoRequest&) {
    ojson out;
    out["codes"] = codeViews(v.Entries, nowSeconds(s));
    return out;
}

Result<ojson> twofaHintsEndpoint(server& s, Vault& v, const NoRequest&) {
    if (!hintsOn(s)) return ojson{{"on", false}};
    auto c = tfaLoad(s.twofa, s.path);
    // A directory that cannot be loaded is no error here: the answer has an empty list and no
    // "sites" count.
    if (!c) return ojson{{"on", true}, {"hints", ojson::array()}, {"fetched", ""}};
    return ojson{{"on", true}, {"hints", tfaHints(v, *c)}, {"fetched", c->fetched}, {"sites", c->sites.size()}};
}

Result<ojson> twofaUpdateEndpoint(server& s, const TwofaUpdateReq& r) {
    std::string vaultPath;
    bool on = false;
    {
        std::lock_guard l(s.mu);
        auto v = unlocked(s);
        if (!v) return std::unexpected(v.error());
        on = hintsOn(s);
        vaultPath = s.path;
    }
    if (!on) return refuse(ErrKind::invalid, "2FA suggestions are turned off");
    auto now = s.clock->wall();
    // Without `on`, a kept directory still fresh at `now` is answered with no download; with `on`,
    // the kept one is not even loaded.
    if (!r.on)
        if (auto c = tfaLoad(s.twofa, vaultPath); c && tfaFresh(*c, now)) return tfaFigures(*c);
    auto c = tfaDownload(tfaURL(), now);
    if (!c) return std::unexpected(c.error());
    // Shared and const, so the cache and the figures below use one object without copying it.
    auto next = std::make_shared<const tfaCache>(std::move(*c));
    // Turned off while the download ran: keep nothing of it.
    std::lock_guard l(s.mu);
    if (!hintsOn(s)) return refuse(ErrKind::invalid, "2FA suggestions are turned off");
    tfaKeep(s.twofa, vaultPath, next);
    return tfaFigures(*next);
}

}  // namespace zarn
