#include "bridge/bridge.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "bridge/bridge_files.h"
#include "api/lifecycle.h"
#include "crypto/crypto.h"
#include "desktop/files.h"
#include "desktop/host_os.h"
#include "insights/totp.h"
#include "items/item_access.h"
#include "items/save.h"
#include "util/hex.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "util/version.h"
#include "vault/generator.h"
#include "vault/vault.h"
#include "util/tasks.h"

namespace zarn {

namespace {

constexpr int kProto = 1;

bool isLogin(const Entry& e) { return e.type.empty() || e.type == "login"; }

std::string sameCase(std::string_view s) { return foldCase(trimSpace(s)); }

json fieldsJSON(const std::vector<Field>& fields) {
    json out = json::array();
    for (const auto& f : fields) out.push_back({{"label", f.label}, {"value", f.value}, {"hidden", f.hidden}});
    return out;
}

ojson stamped(ojson body) {
    body["app"] = kVersion;
    body["proto"] = kProto;
    return body;
}

void forbidden(httplib::Response& res) {
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("{\"error\":\"forbidden\"}", "text/plain; charset=utf-8");
}

void answer(httplib::Response& res, int status, const ojson& body) {
    res.status = status;
    std::string text = jsonText(body);
    res.set_content(text, "application/json");
    crypto::wipe(text);
}

void bridgeHTTP(server& s, const httplib::Request& req, const std::string& body, httplib::Response& res) {
    std::string token;
    {
        std::lock_guard l(s.mu);
        token = s.bridgeToken;
    }
    std::string given = req.get_header_value("X-Zarn-Bridge");
    if (req.method != "POST" || token.empty() || given.size() != token.size() || !constantTimeEqual(given, token))
        return forbidden(res);
    auto r = decodeBridgeReq(body);
    if (!r) return answer(res, 400, ojson{{"error", "bad request"}});
    if (!r->Ext.empty() && r->Ext.size() < 20) {
        std::lock_guard l(s.mu);
        s.extVersion = r->Ext;
    }
    if (r->Type == "open") {
        startTask([&s] { openOrFocus(s); });
        return answer(res, 200, stamped(ojson{{"ok", true}}));
    }
    bridgeAnswer out;
    {
        std::lock_guard l(s.mu);
        out = bridgeDispatch(s, *r);
    }
    answer(res, out.status, stamped(std::move(out.body)));
}

}  // namespace

void writeExtensionIfOn(server& s) {
    if (s.st.browserFillOn()) (void)writeExtension();
}

void bridgeSetup(server& s) {
    if (!s.st.browserFillOn()) {
        s.bridgeToken.clear();
        removeBridgeFile();
        return;
    }
    if (s.bridgeToken.empty()) s.bridgeToken = randomToken();
    size_t colon = s.host.rfind(':');
    int port = colon == std::string::npos ? 0 : std::atoi(s.host.c_str() + colon + 1);
    ojson info{{"port", port}, {"token", s.bridgeToken}, {"pid", int64_t(desktop::processID())}};
    (void)writeFileAtomic(bridgeFile(), info.dump());
    registerNativeHost(true);
}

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

Result<savedResult> saveFromBrowser(server& s, const site& page, const bridgeReq& req) {
    std::string username(trimSpace(req.Username));
    if (req.Password.empty()) return refuse(ErrKind::invalid, "There's no password to save on this page.");
    if (req.Password.size() > 1000 || username.size() > 500) return refuse(ErrKind::invalid, "That's too long to be a login.");
    Vault& v = *s.v;
    auto found = findSaved(v, page, username, req.Password);
    if (found.exact) return savedResult{found.name, "unchanged"};

    ApiReq save;
    save.Type = "login";
    save.Username = username;
    save.Password = req.Password;
    if (!found.name.empty()) {
        const Entry& old = v.Entries.at(found.name);
        save.Name = found.name;
        save.OriginalName = found.name;
        save.URL = old.url;
        save.Notes = old.notes;
        save.Extra = old.extra;
        save.Fields = fieldsJSON(old.fields);
        save.Tags = old.tags;
        save.Expires = old.expires;
        auto saved = saveItem(s, save);
        crypto::wipe(save.Password);
        if (!saved) return std::unexpected(saved.error());
        return savedResult{*saved, "updated"};
    }
    std::string title = siteTitle(page);
    std::string wished(trimSpace(req.Name));
    // A wished name of blanks only would be refused by the save: the site's title stands in.
    std::string name = !req.Name.empty() && req.Name.size() <= 100 && !wished.empty() ? wished : title;
    for (int n = 2; !nameClash(v, name, "").empty(); ++n) name = title + " (" + std::to_string(n) + ")";
    save.Name = name;
    bool v6 = page.host.find(':') != std::string::npos;
    save.URL = "https://" + (v6 ? "[" + page.host + "]" : page.host) + (page.port.empty() ? "" : ":" + page.port);
    auto saved = saveItem(s, save);
    crypto::wipe(save.Password);
    if (!saved) return std::unexpected(saved.error());
    return savedResult{*saved, "created"};
}

bridgeAnswer bridgeDispatch(server& s, const bridgeReq& req) {
    s.bridgeUsed = s.clock->wall();
    if (!s.v) return {200, ojson{{"state", "locked"}}};
    auto [page, acceptable] = pageSite(req.URL);
    if (!acceptable) return {200, ojson{{"state", "unsafe"}, {"error", "Zarn only fills pages that use https."}}};
    Vault& v = *s.v;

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
        return {200, ojson{{"state", "ok"}, {"site", page.host}, {"logins", std::move(list)}}};
    }
    if (req.Type == "fill") {
        auto it = v.Entries.find(req.Name);
        if (it == v.Entries.end() || !isLogin(it->second) || siteMatch(itemSite(it->first, it->second), page) == 0)
            return {200, ojson{{"state", "ok"}, {"error", "That login isn't for this site."}}};
        Entry& e = it->second;
        ojson out{{"state", "ok"}, {"username", e.username}, {"password", e.password}, {"host", page.host}};
        if (auto t = e.extra.find("totp"); t != e.extra.end())
            if (auto cfg = parseTOTP(t->second))
                if (auto c = cfg->code(s.clock->wall())) out["totp"] = c->code;
        e.lastUsed = stampNow(*s.clock);
        (void)v.Save();
        s.lastActive = s.now();
        return {200, std::move(out)};
    }
    if (req.Type == "check") {
        auto found = findSaved(v, page, req.Username, req.Password);
        return {200, ojson{{"state", "ok"}, {"known", found.exact}, {"update", found.exact ? "" : found.name}}};
    }
    if (req.Type == "save") {
        auto r = saveFromBrowser(s, page, req);
        if (!r) return {200, ojson{{"state", "ok"}, {"error", r.error().msg}}};
        broadcast(s, "items");
        return {200, ojson{{"state", "ok"}, {"name", r->name}, {r->what, true}}};
    }
    if (req.Type == "generate") {
        auto pw = generatePassword(20, true);
        if (!pw) return {500, ojson{{"error", pw.error().msg}}};
        ojson out{{"state", "ok"}, {"password", *pw}};
        crypto::wipe(*pw);
        return {200, std::move(out)};
    }
    return {400, ojson{{"error", "unknown request"}}};
}

std::map<std::string, RawRoute> bridgeRawRoutes() { return {{"/bridge", bridgeHTTP}}; }

std::vector<Endpoint> bridgeEndpoints() {
    auto openExtension = [](server& s, const ApiReq&) -> Result<ojson> {
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
        if (auto w = writeExtension(); !w) return std::unexpected(w.error());
        if (auto o = desktop::openFolder(extensionDir()); !o) return std::unexpected(o.error());
        return ojson::object();
    };
    return {{"open-extension", false, openExtension}};
}

}  // namespace zarn
