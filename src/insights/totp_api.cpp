#include "insights/totp_api.h"

#include <algorithm>

#include "insights/totp.h"
#include "items/list.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

std::string totpOf(const Entry& e) {
    auto it = e.extra.find("totp");
    return it == e.extra.end() ? std::string() : it->second;
}

Result<ojson> totpEndpoint(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto it = (*v)->Entries.find(r.Name);
    std::string secret = it == (*v)->Entries.end() ? std::string() : totpOf(it->second);
    if (secret.empty()) return apiErr(404, "No 2FA secret saved for this item");
    auto cfg = parseTOTP(secret);
    if (!cfg) return apiErr(400, cfg.error().msg);
    auto c = cfg->code(s.clock->wall());
    if (!c) return std::unexpected(c.error());
    return ojson{{"code", c->code}, {"remaining", c->remaining}, {"period", cfg->period}};
}

Result<ojson> totpAllEndpoint(server& s, const ApiReq&) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto now = s.clock->wall();  // one moment for every code
    std::vector<std::pair<std::string, ojson>> rows;
    for (const auto& [name, e] : (*v)->Entries) {
        std::string secret = totpOf(e);
        if (secret.empty()) continue;
        auto cfg = parseTOTP(secret);
        if (!cfg) continue;  // a broken secret must not hide the other codes
        auto c = cfg->code(now);
        if (!c) continue;
        entrySummary sum = summarize(name, e);
        ojson row;
        row["name"] = name;
        row["type"] = sum.type;
        row["sub"] = sum.sub;
        row["code"] = c->code;
        row["remaining"] = c->remaining;
        row["period"] = cfg->period;
        rows.emplace_back(lowerText(name), std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ojson codes = ojson::array();
    for (auto& [_, row] : rows) codes.push_back(std::move(row));
    return ojson{{"codes", std::move(codes)}};
}

}  // namespace

std::vector<Endpoint> totpEndpoints() {
    return {
        {"totp", false, totpEndpoint},
        {"totp-all", false, totpAllEndpoint},
    };
}

}  // namespace zarn
