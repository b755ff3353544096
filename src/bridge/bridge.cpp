#include "bridge/bridge.h"

#include <algorithm>
#include <filesystem>

#include "bridge/bridge_files.h"
#include "crypto/crypto.h"
#include "insights/totp.h"
#include "items/item_access.h"
#include "items/save.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/generator.h"
#include "vault/vault.h"

namespace zarn {

namespace {

bool isLogin(const Entry& e) { return e.type.empty() || e.type == "login"; }

std::string sameCase(std::string_view s) { return foldCase(trimSpace(s)); }

}  // namespace

void removeBridgeFile() {
    std::error_code ec;
    std::filesystem::remove(pathOf(bridgeFile()), ec);
}

savedLogin findSaved(const Vault& v, const site& page, const std::string& username, const std::string& password) {
    std::string want = sameCase(username);
    savedLogin candidate;
    int candidateLevel = 0;
    for (const auto& [name, e] : v.Entries) {
        if (!isLogin(e)) continue;
        int m = siteMatch(itemSite(name, e), page);
        if (m == 0 || sameCase(e.username) != want) continue;
        if (e.password == password) return {name, true};
        if (candidate.name.empty() || (m == 2 && candidateLevel != 2)) {
            candidate = {name, false};
            candidateLevel = m;
        }
    }
    return candidate;
}

Result<savedResult> saveFromBrowser(Vault& v, const site& page, const bridgeReq& req, Clock& clock, bool& wrote) {
    wrote = false;
    std::string username(trimSpace(req.Username));
    if (req.Password.empty()) return refuse(ErrKind::invalid, "There's no password to save on this page.");
    if (req.Password.size() > 1000 || username.size() > 500)
        return refuse(ErrKind::invalid, "That's too long to be a login.");
    auto found = findSaved(v, page, username, req.Password);
    if (found.exact) return savedResult{found.name, "unchanged"};

    itemInput save;
    save.type = "login";
    save.username = username;
    save.password = req.Password;
    if (!found.name.empty()) {
        const Entry& old = v.Entries.at(found.name);
        save.name = found.name;
        save.originalName = found.name;
        save.url = old.url;
        save.notes = old.notes;
        save.extra = old.extra;
        save.fields = old.fields;
        save.tags = old.tags;
        save.expires = old.expires;
        wrote = true;
        auto saved = saveItem(v, save, clock);
        if (!saved) return std::unexpected(saved.error());
        return savedResult{*saved, "updated"};
    }
    std::string title = siteTitle(page);
    std::string wished(trimSpace(req.Name));
    // A wished name of blanks only would be refused by the save: the site's title stands in.
    std::string name = !req.Name.empty() && req.Name.size() <= 100 && !wished.empty() ? wished : title;
    for (int n = 2; !nameClash(v, name, "").empty(); ++n) name = title + " (" + std::to_string(n) + ")";
    save.name = name;
    bool v6 = page.host.find(':') != std::string::npos;
    save.url = "https://" + (v6 ? "[" + page.host + "]" : page.host) + (page.port.empty() ? "" : ":" + page.port);
    wrote = true;
    auto saved = saveItem(v, save, clock);
    if (!saved) return std::unexpected(saved.error());
    return savedResult{*saved, "created"};
}

Result<bridgeAnswer> bridgeDispatch(bridgeState& st, Vault* vault, const bridgeReq& req, Clock& clock) {
    st.used = clock.wall();
    if (!vault) return bridgeAnswer{ojson{{"state", "locked"}}};
    auto [page, acceptable] = pageSite(req.URL);
    if (!acceptable)
        return bridgeAnswer{ojson{{"state", "unsafe"}, {"error", "Zarn only fills pages that use https."}}};
    Vault& v = *vault;

    if (req.Type == "logins") {
        struct hit {
            std::string name, key, username;
            bool exact, totp;
        };
        std::vector<hit> hits;
        for (const auto& [name, e] : v.Entries) {
            if (!isLogin(e) || (e.password.empty() && e.username.empty())) continue;
            int m = siteMatch(itemSite(name, e), page);
            if (m == 0) continue;
            hits.push_back({name, foldCase(name), e.username, m == 2, e.extra.contains("totp")});
        }
        std::sort(hits.begin(), hits.end(), [](const hit& a, const hit& b) {
            if (a.exact != b.exact) return a.exact;
            return a.key < b.key;
        });
        ojson list = ojson::array();
        for (const auto& h : hits)
            list.push_back({{"name", h.name}, {"username", h.username}, {"exact", h.exact}, {"totp", h.totp}});
        return bridgeAnswer{ojson{{"state", "ok"}, {"site", page.host}, {"logins", std::move(list)}}};
    }
    if (req.Type == "fill") {
        auto it = v.Entries.find(req.Name);
        if (it == v.Entries.end() || !isLogin(it->second) || siteMatch(itemSite(it->first, it->second), page) == 0)
            return bridgeAnswer{ojson{{"state", "ok"}, {"error", "That login isn't for this site."}}};
        Entry& e = it->second;
        ojson out{{"state", "ok"}, {"username", e.username}, {"password", e.password}, {"host", page.host}};
        if (auto t = e.extra.find("totp"); t != e.extra.end())
            if (auto cfg = parseTOTP(t->second))
                if (auto c = cfg->code(clock.wall())) out["totp"] = c->code;
        e.lastUsed = stampNow(clock);
        (void)v.Save();
        return bridgeAnswer{std::move(out), true};
    }
    if (req.Type == "check") {
        auto found = findSaved(v, page, req.Username, req.Password);
        return bridgeAnswer{ojson{{"state", "ok"}, {"known", found.exact}, {"update", found.exact ? "" : found.name}}};
    }
    if (req.Type == "save") {
        bool wrote = false;
        auto r = saveFromBrowser(v, page, req, clock, wrote);
        if (!r) return bridgeAnswer{ojson{{"state", "ok"}, {"error", r.error().msg}}, wrote};
        return bridgeAnswer{ojson{{"state", "ok"}, {"name", r->name}, {r->what, true}}, wrote, true};
    }
    if (req.Type == "generate") {
        auto pw = generatePassword(20, true);
        if (!pw) return fail(pw.error().msg);
        ojson out{{"state", "ok"}, {"password", *pw}};
        crypto::wipe(*pw);
        return bridgeAnswer{std::move(out)};
    }
    return refuse(ErrKind::invalid, "unknown request");
}

}  // namespace zarn
