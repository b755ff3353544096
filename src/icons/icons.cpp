#include "icons/icons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/site.h"
#include "icons/decode.h"
#include "net/http.h"
#include "net/url.h"
#include "util/base64.h"
#include "util/hosts.h"
#include "util/localtime.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr size_t pageLimit = size_t{512} * 1024;
constexpr size_t iconLimit = 1 << 20;
constexpr size_t maxLinkTags = 200;
constexpr size_t maxTries = 5;
constexpr int maxRequests = 4;  // the first request and three redirects
constexpr int parallelHosts = 6;
constexpr auto fetchDeadline = std::chrono::seconds(90);
constexpr auto requestTimeout = std::chrono::seconds(10);
constexpr auto connectTimeout = std::chrono::seconds(5);  // TCP and TLS
constexpr auto headerTimeout = std::chrono::seconds(6);
constexpr int recheckDays = 30;

const std::string agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zarn/1.0 (website icon)";
const std::string accept = "text/html,image/png,image/x-icon,image/*;q=0.8,*/*;q=0.5";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool wordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool iequalAt(std::string_view s, size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != word[i]) return false;
    return true;
}

std::string lowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// The link tags of a page, as the pattern (?is)<link\b[^>]*> finds them, written out by hand:
// a backtracking regex engine would recurse once per byte of a hostile half-megabyte tag.
std::vector<std::string_view> linkTags(std::string_view page) {
    std::vector<std::string_view> tags;
    size_t i = 0;
    while (tags.size() < maxLinkTags) {
        size_t open = page.find('<', i);
        if (open == std::string_view::npos) break;
        i = open + 1;
        if (!iequalAt(page, open + 1, "link")) continue;
        size_t after = open + 5;
        if (after < page.size() && wordChar(page[after])) continue;
        size_t close = page.find('>', after);
        if (close == std::string_view::npos) break;  // no later tag can close either
        tags.push_back(page.substr(open, close - open + 1));
        i = close + 1;
    }
    return tags;
}

// The attributes \b(rel|href|sizes|type)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)), case-insensitive,
// scanned left to right; a later duplicate replaces an earlier one.
std::map<std::string, std::string> linkAttrs(std::string_view tag) {
    std::map<std::string, std::string> attrs;
    size_t i = 0;
    while (i < tag.size()) {
        std::string_view name;
        if (i == 0 || !wordChar(tag[i - 1]))
            for (std::string_view n : {"rel", "href", "sizes", "type"})
                if (iequalAt(tag, i, n)) {
                    name = n;
                    break;
                }
        if (name.empty()) {
            ++i;
            continue;
        }
        size_t j = i + name.size();
        while (j < tag.size() && space(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '=') {
            ++i;
            continue;
        }
        ++j;
        while (j < tag.size() && space(tag[j])) ++j;
        std::string_view value;
        size_t end = std::string_view::npos;
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            size_t q = tag.find(tag[j], j + 1);
            if (q != std::string_view::npos) value = tag.substr(j + 1, q - j - 1), end = q + 1;
        }
        if (end == std::string_view::npos) {
            size_t k = j;
            while (k < tag.size() && !space(tag[k]) && tag[k] != '>') ++k;
            if (k > j) value = tag.substr(j, k - j), end = k;
        }
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        attrs[std::string(name)] = std::string(trimSpace(value));
        i = end;
    }
    return attrs;
}

// The first number of the first "(\d+)x\d+" in `sizes`, or -1.
long declaredSize(std::string_view sizes) {
    for (size_t i = 0; i < sizes.size();) {
        if (sizes[i] < '0' || sizes[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        long n = 0;
        while (j < sizes.size() && sizes[j] >= '0' && sizes[j] <= '9')
            n = std::min(n * 10 + (sizes[j++] - '0'), 1000000L);
        if (j + 1 < sizes.size() && sizes[j] == 'x' && sizes[j + 1] >= '0' && sizes[j + 1] <= '9') return n;
        i = j;
    }
    return -1;
}

std::string withPort(const net::url& u) { return u.port.empty() ? u.host : u.host + ":" + u.port; }

// The address actually requested: the site's own, or the same path under the test base.
std::string physical(const iconClient& c, const net::url& u) {
    if (c.testBase.empty() || u.scheme != "https") return u.text();
    return c.testBase + "/" + withPort(u) + u.target;
}

std::string todayText() { return localTimeText(WallClock::now()).substr(0, 10); }

// Whole days from a stored local date to today; nothing when it does not read.
std::optional<long> daysSince(const std::string& date) {
    if (date.size() < 10) return std::nullopt;
    std::tm tm{};
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_hour = 12, tm.tm_isdst = -1;
    std::time_t then;
    {
        std::lock_guard l(localTimeLock());
        then = std::mktime(&tm);
    }
    if (then == std::time_t(-1)) return std::nullopt;
    return std::lround(std::difftime(std::time(nullptr), then) / 86400.0);
}

std::set<std::string> hostsOf(const Vault& v, bool withTrash) {
    std::set<std::string> hosts;
    for (const auto& [name, e] : v.Entries)
        if (auto h = iconHost(name, e); !h.empty()) hosts.insert(h);
    if (withTrash)
        for (const auto& t : v.Trash)
            if (auto h = iconHost(t.name, t.entry); !h.empty()) hosts.insert(h);
    return hosts;
}

}  // namespace

std::string iconHost(const std::string& name, const Entry& e) {
    std::string address(trimSpace(e.url));
    if (address.empty()) address = nameAsDomain(name);
    if (address.empty()) return "";
    site s = parseSite(address, "https");
    if (s.scheme != "http" && s.scheme != "https") return "";
    if (s.host.empty() || privateHost(s.host)) return "";
    if (s.port.empty() || s.port == "443" || s.port == "80") return s.host;
    return s.host + ":" + s.port;
}

std::vector<iconCandidate> iconLinks(std::string_view page) {
    std::vector<iconCandidate> out;
    for (std::string_view tag : linkTags(page)) {
        auto attrs = linkAttrs(tag);
        std::string rel = " " + lowerText(attrs["rel"]) + " ";
        auto href = attrs.find("href");
        if (rel.find("icon") == std::string::npos || href == attrs.end() || rel.find("mask-icon") != std::string::npos)
            continue;
        std::string path = lowerText(href->second.substr(0, href->second.find('?')));
        if (lowerText(attrs["type"]).find("svg") != std::string::npos || path.ends_with(".svg")) continue;
        long size = declaredSize(attrs["sizes"]);
        if (size < 0) size = rel.find("apple-touch-icon") != std::string::npos ? 180 : 32;
        long score = size <= 192 ? size : 192 - (size - 192) / 4;
        out.push_back({href->second, int(score)});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return out;
}

iconClient newIconClient(std::string testBase) {
    return {std::chrono::steady_clock::now() + fetchDeadline, std::move(testBase)};
}

Result<iconAnswer> iconGet(const iconClient& c, const std::string& address, size_t limit) {
    auto u = net::parseURL(address);
    if (!u) return fail("not a valid address");
    net::options o;
    o.maxBytes = limit;
    o.followRedirects = false;  // followed below, where every hop is checked as the site named it
    o.noProxy = true;
    o.connectTimeout = connectTimeout;
    o.headerTimeout = headerTimeout;
    o.headers = {{"User-Agent", agent}, {"Accept", accept}};
    if (c.testBase.empty()) {
        o.connectCheck = [](const std::string& ip) -> Status {
            if (blockedIP(ip)) return fail("private address");
            return {};
        };
    } else {
        // Everything goes to the test base on this computer, and nowhere else.
        o.loopbackHttp = true;
        o.connectCheck = [](const std::string& ip) -> Status {
            if (!net::loopbackHost(ip)) return fail("private address");
            return {};
        };
    }
    // The whole request, redirects included, within its own time-out and the fetch's deadline.
    const auto deadline = std::min(c.deadline, std::chrono::steady_clock::now() + requestTimeout);
    for (int requests = 0;; ++requests) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("context deadline exceeded");
        o.timeout = left;
        auto r = net::get(physical(c, *u), o);
        if (!r) {
            if (r.error().is(ErrKind::tooLarge)) return fail("too big");
            return std::unexpected(r.error());
        }
        std::string location = r->headerValue("Location");
        if (net::isRedirect(r->status) && !location.empty()) {
            if (requests + 1 >= maxRequests) return fail("too many redirects");
            auto next = net::resolveURL(*u, location);
            if (!next) return fail("a redirect to an invalid address");
            if (next->scheme != "https") return fail("insecure redirect");
            if (privateHost(next->host)) return fail("redirect to a private address");
            u = std::move(next);
            continue;
        }
        if (r->status != 200) return fail("status " + std::to_string(r->status));
        return iconAnswer{std::move(r->body), u->text()};
    }
}

Result<std::vector<uint8_t>> fetchIcon(const iconClient& c, const std::string& host) {
    std::vector<std::string> tries;
    if (auto page = iconGet(c, "https://" + host + "/", pageLimit)) {
        auto base = net::parseURL(page->url);
        for (const auto& cand : iconLinks(page->body)) {
            if (cand.href.size() > 4 && cand.href.starts_with("data:")) {
                tries.push_back(cand.href);
                continue;
            }
            if (!base) continue;
            if (auto u = net::resolveURL(*base, cand.href); u && u->scheme == "https") tries.push_back(u->text());
        }
    }
    tries.push_back("https://" + host + "/favicon.ico");
    if (std::count(host.begin(), host.end(), '.') > 1)
        tries.push_back("https://" + host.substr(host.find('.') + 1) + "/favicon.ico");
    if (tries.size() > maxTries) tries.resize(maxTries);

    std::set<std::string> seen;
    for (const auto& t : tries) {
        if (!seen.insert(t).second) continue;
        std::vector<uint8_t> data;
        if (t.starts_with("data:")) {
            size_t at = t.find(";base64,");
            if (at != std::string::npos && at >= 1 && at <= 59)
                if (auto d = base64Decode(std::string_view(t).substr(at + 8))) data = std::move(*d);
        } else if (auto r = iconGet(c, t, iconLimit)) {
            data.assign(r->body.begin(), r->body.end());
        }
        if (auto img = decodeIcon(data))
            if (auto png = normalizeIcon(*img)) return std::move(*png);
    }
    return fail("no usable icon");
}

void pruneIcons(Vault& v) {
    auto keep = hostsOf(v, true);
    std::erase_if(v.Icons, [&](const auto& kv) { return !keep.contains(kv.first); });
}

const std::string& testIconBase() {
    static const std::string base = [] {
        const char* env = std::getenv("ZARN_ICON_BASE");
        std::string b = env ? env : "";
        while (b.ends_with('/')) b.pop_back();
        auto u = net::parseURL(b);
        // Only a service on this computer may stand in for the websites.
        if (!u || (u->scheme != "http" && u->scheme != "https") || !net::loopbackHost(u->host)) return std::string();
        return b;
    }();
    return base;
}

std::vector<std::string> iconHostsToFetch(const Vault& v, bool all) {
    std::vector<std::string> hosts;
    for (const auto& h : hostsOf(v, false)) {
        if (!all) {
            auto it = v.Icons.find(h);
            if (it != v.Icons.end()) {
                if (!it->second.png.empty()) continue;
                if (auto age = daysSince(it->second.checked); age && *age < recheckDays) continue;
            }
        }
        hosts.push_back(h);
    }
    return hosts;
}

std::map<std::string, std::vector<uint8_t>> fetchIcons(const iconClient& c, const std::vector<std::string>& hosts) {
    std::mutex resultsMu;
    std::map<std::string, std::vector<uint8_t>> results;
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            std::string host;
            {
                std::lock_guard l(resultsMu);
                if (next == hosts.size()) return;
                host = hosts[next++];
            }
            auto png = fetchIcon(c, host);
            std::lock_guard l(resultsMu);
            results[host] = png ? std::move(*png) : std::vector<uint8_t>{};
        }
    };
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::min<size_t>(parallelHosts, hosts.size()); ++i) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    return results;
}

Result<int> storeIcons(Vault& v, const std::vector<std::string>& hosts,
                       std::map<std::string, std::vector<uint8_t>>& found) {
    auto before = v.Icons;
    std::string today = todayText();
    int count = 0;
    for (const auto& h : hosts) {
        auto& png = found[h];
        auto& icon = v.Icons[h];
        if (!png.empty()) {
            icon.png = std::move(png);
            ++count;
        }
        icon.checked = today;
    }
    pruneIcons(v);
    if (auto ok = v.Save(); !ok) {
        v.Icons = std::move(before);
        return failWrap("could not save: ", ok.error());
    }
    return count;
}

}  // namespace zarn
