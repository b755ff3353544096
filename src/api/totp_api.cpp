#include "api/totp_api.h"

#include <algorithm>

#include "insights/totp.h"
#include "items/list.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

const std::string* totpSecret(const Entry& e) {
    auto it = e.extra.find("totp");
    return it == e.extra.end() || it->second.empty() ? nullptr : &it->second;
}

std::chrono::sys_seconds nowSeconds(server& s) { return std::chrono::floor<std::chrono::seconds>(s.clock->wall()); }

Result<ojson> totpOne(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto it = (*v)->Entries.find(r.Name);
    const std::string* secret = it == (*v)->Entries.end() ? nullptr : totpSecret(it->second);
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

Result<ojson> totpAll(server& s, const ApiReq&) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    ojson out;
    out["codes"] = codeViews((*v)->Entries, nowSeconds(s));
    return out;
}

}  // namespace

ojson codeViews(const std::map<std::string, Entry>& items, std::chrono::sys_seconds at) {
    std::vector<std::pair<std::string, ojson>> rows;
    for (const auto& [name, e] : items) {
        const std::string* secret = totpSecret(e);
        if (!secret) continue;
        auto cfg = parseTOTP(*secret);
        if (!cfg) continue;
        auto c = cfg->code(at);
        if (!c) continue;
        ojson row;
        row["name"] = name;
        row["type"] = e.kind();
        row["sub"] = summarize(name, e).sub;
        row["code"] = c->code;
        row["remaining"] = c->remaining;
        row["period"] = cfg->period;
        rows.emplace_back(foldCase(name), std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ojson list = ojson::array();
    for (auto& [key, row] : rows) list.push_back(std::move(row));
    return list;
}

std::vector<Endpoint> totpEndpoints() {
    return {
        {"totp", false, totpOne},
        {"totp-all", false, totpAll},
    };
}

}  // namespace zarn
