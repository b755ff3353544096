#include "insights/twofa.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "bridge/site.h"
#include "util/json_parse.h"
#include "desktop/files.h"
#include "items/list.h"
#include "net/http.h"
#include "net/url.h"
#include "util/hosts.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

using std::chrono::system_clock;

constexpr size_t maxName = 80;
constexpr size_t maxDoc = 300;
constexpr size_t maxDomain = 199;
constexpr size_t minElements = 10;
constexpr size_t maxBody = 16 << 20;
constexpr auto freshFor = std::chrono::seconds(604800);
constexpr auto downloadTimeout = std::chrono::seconds(25);
constexpr int maxDepth = 8;  // the document nests four levels; anything far deeper is not one
constexpr std::string_view agent = "Zarn/1.0 (password manager; 2FA suggestions)";

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The first `n` bytes, never ending inside a UTF-8 sequence.
std::string cutBytes(std::string_view s, size_t n) {
    if (s.size() <= n) return std::string(s);
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

// Refuses documents nested deeper than any directory is while parsing, not after.
nlohmann::json parseBounded(std::string_view text) {
    auto parsed = parseJSON(text, true, maxDepth);
    return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

// A text member of a record: absent or null is empty, another type makes the record unreadable.
bool textOf(const nlohmann::json& rec, const char* key, std::string& out) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::string domainKey(std::string_view raw) {
    std::string d = lowerAscii(trimSpace(raw));
    if (d.starts_with("www.")) d.erase(0, 4);
    return d;
}

// Seconds since the epoch of an RFC 3339 time ("2025-05-01T10:00:00Z", "...+02:00", fractions).
std::optional<system_clock::time_point> readRFC3339(std::string_view s) {
    auto num = [&](size_t at, size_t n) -> std::optional<int> {
        if (at + n > s.size()) return std::nullopt;
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    auto Y = num(0, 4), M = num(5, 2), D = num(8, 2), h = num(11, 2), m = num(14, 2), sec = num(17, 2);
    if (!Y || !M || !D || !h || !m || !sec || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(*Y), std::chrono::month(unsigned(*M)),
                                    std::chrono::day(unsigned(*D))};
    if (!ymd.ok() || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
    size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        ++at;
        size_t digits = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == digits) return std::nullopt;
    }
    int offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        auto oh = num(at + 1, 2), om = num(at + 4, 2);
        if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (s[at] == '-' ? -1 : 1) * (*oh * 60 + *om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    auto t = std::chrono::sys_days(ymd) + std::chrono::hours(*h) + std::chrono::minutes(*m) +
             std::chrono::seconds(*sec) - std::chrono::minutes(offset);
    return system_clock::time_point(t);
}

std::string utcText(system_clock::time_point t) {
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    auto day = std::chrono::floor<std::chrono::days>(secs);
    std::chrono::year_month_day ymd{day};
    std::chrono::hh_mm_ss hms{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    return std::move(ss).str();
}

// The web host of an item as the site icons key it, from the address or a domain-like name.
std::string webHost(const std::string& name, const Entry& e) {
    site st;
    if (std::string address(trimSpace(e.url)); !address.empty()) {
        st = parseSite(address, "https");
        if (st.scheme != "http" && st.scheme != "https") return {};
    } else {
        st = itemSite(name, e);
    }
    if (st.host.empty() || privateHost(st.host)) return {};
    if (st.port.empty() || st.port == "443" || st.port == "80") return st.host;
    return st.host + ":" + st.port;
}

}  // namespace

const std::string& tfaURL() {
    static const std::string address = [] {
        const char* env = std::getenv("ZARN_2FA_URL");
        return std::string(env && *env ? env : "https://api.2fa.directory/v3/totp.json");
    }();
    return address;
}

std::string tfaPath(const std::string& vaultPath) {
    return utf8Of(pathOf(vaultPath).parent_path() / "2fa-directory.json");
}

std::string tfaCacheText(const tfaCache& c) {
    nlohmann::json sites = nlohmann::json::object();
    for (const auto& [domain, st] : c.sites) {
        nlohmann::json j{{"n", st.n}};
        if (!st.d.empty()) j["d"] = st.d;
        sites[domain] = std::move(j);
    }
    nlohmann::json doc{{"fetched", c.fetched}, {"sites", std::move(sites)}};
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<tfaCache> parseTfaCache(std::string_view text) {
    nlohmann::json doc = parseBounded(text);
    if (!doc.is_object()) return std::nullopt;
    tfaCache c;
    if (!textOf(doc, "fetched", c.fetched)) return std::nullopt;
    auto sites = doc.find("sites");
    if (sites == doc.end() || !sites->is_object()) return std::nullopt;
    for (auto it = sites->begin(); it != sites->end(); ++it) {
        tfaSite st;
        if (!it->is_object() || !textOf(*it, "n", st.n) || !textOf(*it, "d", st.d)) return std::nullopt;
        c.sites[it.key()] = std::move(st);
    }
    return c;
}

std::optional<tfaCache> parseTfaDirectory(std::string_view body, const std::string& fetched) {
    nlohmann::json doc = parseBounded(body);
    if (!doc.is_array() || doc.size() < minElements) return std::nullopt;
    tfaCache c;
    c.fetched = fetched;
    for (const auto& el : doc) {
        if (!el.is_array() || el.size() < 2 || !el[0].is_string() || !el[1].is_object()) continue;
        const auto& rec = el[1];
        std::string domain, doc;
        if (!textOf(rec, "domain", domain) || !textOf(rec, "documentation", doc)) continue;
        std::vector<std::string> more;
        if (auto it = rec.find("additional-domains"); it != rec.end() && !it->is_null()) {
            if (!it->is_array()) continue;
            bool texts = std::all_of(it->begin(), it->end(), [](const nlohmann::json& d) { return d.is_string(); });
            if (!texts) continue;
            for (const auto& d : *it) more.push_back(d.get<std::string>());
        }
        if (domain.empty()) continue;
        if (!doc.starts_with("https://")) doc.clear();
        tfaSite st{cutBytes(el[0].get<std::string>(), maxName), cutBytes(doc, maxDoc)};
        more.insert(more.begin(), domain);
        for (const auto& raw : more) {
            std::string key = domainKey(raw);
            if (!key.empty() && key.size() <= maxDomain) c.sites[key] = st;
        }
    }
    return c;
}

std::shared_ptr<const tfaCache> tfaLoad(TwoFAState& state, const std::string& vaultPath) {
    std::lock_guard l(state.mu);
    if (!state.data) {
        auto text = readSmallFile(tfaPath(vaultPath));
        if (!text) return nullptr;
        auto c = parseTfaCache(*text);
        if (c && !c->sites.empty()) state.data = std::make_shared<const tfaCache>(std::move(*c));
    }
    return state.data;
}

void tfaKeep(TwoFAState& state, const std::string& vaultPath, std::shared_ptr<const tfaCache> c) {
    (void)writeFileAtomic(tfaPath(vaultPath), tfaCacheText(*c));
    std::lock_guard l(state.mu);
    state.data = std::move(c);
}

void tfaDrop(TwoFAState& state, const std::string& vaultPath) {
    {
        std::lock_guard l(state.mu);
        state.data.reset();
    }
    std::error_code ec;
    std::filesystem::remove(pathOf(tfaPath(vaultPath)), ec);
}

std::string tfaHost(const std::string& name, const Entry& e) {
    auto& hook = listHooks().iconHost;
    std::string host = hook ? hook(name, e) : webHost(name, e);
    if (size_t colon = host.rfind(':'); colon != std::string::npos && colon > 0) host.resize(colon);
    return host;
}

const std::pair<const std::string, tfaSite>* tfaMatch(const tfaCache& c, std::string_view host) {
    // example.com, then its parents of two labels or more: never a top-level label alone.
    while (!host.empty() && host.find('.') != std::string_view::npos) {
        if (auto it = c.sites.find(std::string(host)); it != c.sites.end()) return &*it;
        host.remove_prefix(host.find('.') + 1);
    }
    return nullptr;
}

bool tfaFresh(const tfaCache& c, system_clock::time_point now) {
    auto at = readRFC3339(c.fetched);
    return at && *at <= now && now - *at < freshFor;
}

Result<tfaCache> tfaDownload(const std::string& address, system_clock::time_point now) {
    net::options o;
    o.timeout = downloadTimeout;
    o.maxBytes = maxBody;
    o.headers = {{"User-Agent", std::string(agent)}};
    // A test directory on this machine may speak plain HTTP; every other address needs https.
    if (auto u = net::parseURL(address); u && net::loopbackHost(u->host)) o.loopbackHttp = true;
    auto r = net::get(address, o);
    const std::string notUnderstood = "2FA Directory sent something Zarn doesn't understand";
    if (!r) {
        if (r.error().is(ErrKind::cutOff)) return fail("the download was cut off. Try again");
        if (r.error().is(ErrKind::tooLarge)) return fail(notUnderstood);
        return fail("couldn't reach 2FA Directory. Check your internet connection");
    }
    if (r->status != 200) return fail("2FA Directory didn't answer. Try again later");
    auto c = parseTfaDirectory(r->body, utcText(now));
    if (!c) return fail(notUnderstood);
    return std::move(*c);
}

ojson tfaFigures(const tfaCache& c) { return ojson{{"sites", c.sites.size()}, {"fetched", c.fetched}}; }

ojson tfaHints(const Vault& v, const tfaCache& c) {
    struct hint {
        std::string key, name;
        const tfaSite* site;
    };
    std::vector<hint> found;
    for (const auto& [name, e] : v.Entries) {
        if (e.kind() != "login") continue;
        if (auto t = e.extra.find("totp"); t != e.extra.end() && !t->second.empty()) continue;
        if (auto m = tfaMatch(c, tfaHost(name, e))) found.push_back({foldCase(name), name, &m->second});
    }
    std::stable_sort(found.begin(), found.end(), [](const hint& a, const hint& b) { return a.key < b.key; });
    ojson hints = ojson::array();
    for (const auto& h : found) {
        ojson j{{"name", h.name}, {"site", h.site->n}};
        if (!h.site->d.empty()) j["doc"] = h.site->d;
        hints.push_back(std::move(j));
    }
    return hints;
}

}  // namespace zarn
