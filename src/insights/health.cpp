#include "insights/health.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>

#include "crypto/crypto.h"
#include "insights/strength.h"
#include "items/list.h"
#include "items/validate.h"
#include "net/url.h"
#include "util/hex.h"
#include "util/localtime.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

using std::chrono::system_clock;

namespace {

std::string extraOf(const Entry& e, const std::string& key) {
    auto it = e.extra.find(key);
    return it == e.extra.end() ? std::string() : it->second;
}

// "YYYY-MM-DD" as a calendar date; nothing when it is not a real one.
std::optional<std::chrono::year_month_day> readDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    std::chrono::year_month_day d{std::chrono::year(num(0, 4)), std::chrono::month(unsigned(num(5, 2))),
                                  std::chrono::day(unsigned(num(8, 2)))};
    if (!d.ok()) return std::nullopt;
    return d;
}

// The local calendar date of a moment.
std::chrono::year_month_day localDate(system_clock::time_point t) {
    if (auto d = readDate(localTimeText(t).substr(0, 10))) return *d;
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t));  // unreadable: the UTC date
}

std::string dateText(std::chrono::year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
    return buf;
}

// The name without a trailing " (2)" or " (restored 3)" that copies and restores add.
std::string_view withoutNumber(std::string_view name) {
    if (name.empty() || name.back() != ')') return name;
    size_t open = name.rfind('(');
    if (open == std::string_view::npos) return name;
    std::string_view inner = name.substr(open + 1, name.size() - open - 2);
    if (inner.starts_with("restored ")) inner.remove_prefix(9);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return name;
    std::string_view rest = name.substr(0, open);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n' || rest.back() == '\r' ||
                             rest.back() == '\f' || rest.back() == '\v'))
        rest.remove_suffix(1);
    return rest;
}

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t c = nextCodePoint(s, i);
        if (!isSpace(c)) out.append(s.substr(at, i - at));
    }
    return out;
}

// Union-find over item names.
struct nameSets {
    std::map<std::string, std::string> parent;
    const std::string& find(const std::string& n) {
        auto it = parent.try_emplace(n, n).first;
        if (it->second == n) return it->first;
        const std::string& root = find(it->second);
        it->second = root;
        return root;
    }
    void join(const std::string& a, const std::string& b) {
        std::string ra = find(a), rb = find(b);
        if (ra != rb) parent[rb] = ra;
    }
};

}  // namespace

void to_json(ojson& j, const reminder& r) {
    j = ojson::object();
    j["name"] = r.name;
    j["type"] = r.type;
    j["kind"] = r.kind;
    j["date"] = r.date;
    j["days"] = r.days;
}

std::string sha1Hex(std::string_view text) {
    auto d = crypto::sha1(crypto::view(text));
    return d ? hexUpper(*d) : std::string();
}

int64_t ageDays(const Entry& e, system_clock::time_point now) {
    for (const std::string* stamp : {&e.pwChanged, &e.updated, &e.created}) {
        auto t = parseLocalTime(*stamp);
        if (!t) continue;
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - system_clock::from_time_t(*t));
        return elapsed.count() / 86400;
    }
    return 0;
}

int64_t daysUntil(std::chrono::year_month_day date, system_clock::time_point now) {
    return (std::chrono::sys_days(date) - std::chrono::sys_days(localDate(now))).count();
}

std::vector<reminder> reminders(const Vault& v, system_clock::time_point now) {
    std::vector<reminder> out;
    for (const auto& [name, e] : v.Entries) {
        std::string kind = e.kind();
        if (kind == "card") {
            if (auto at = cardExpiry(extraOf(e, "expiry"))) {
                auto d = localDate(*at);
                if (int64_t days = daysUntil(d, now); days <= 60)
                    out.push_back({name, "card", "card", dateText(d), days});
            }
        }
        if (kind == "identity") {
            if (auto d = readDate(extraOf(e, "docexpires")))
                if (int64_t days = daysUntil(*d, now); days <= 180)
                    out.push_back({name, "identity", "document", dateText(*d), days});
        }
        if (auto d = readDate(e.expires))
            if (int64_t days = daysUntil(*d, now); days <= 30) out.push_back({name, kind, "date", dateText(*d), days});
    }
    std::stable_sort(out.begin(), out.end(), [](const reminder& a, const reminder& b) { return a.days < b.days; });
    return out;
}

std::string siteKey(std::string_view text) {
    std::string t = foldCase(trimSpace(text));
    if (t.empty()) return "";
    if (t.find("://") == std::string::npos) t = "https://" + t;
    auto u = net::parseURL(t);
    if (!u || u->host.empty()) return "";
    std::string_view host = u->host;
    if (host.starts_with("www.")) host.remove_prefix(4);
    return std::string(host);
}

ojson duplicates(const Vault& v) {
    std::map<std::string, std::vector<const std::string*>> byKey;
    for (const auto& [name, e] : v.Entries) {
        std::string kind = e.kind();
        std::string user = foldCase(trimSpace(e.username));
        if (std::string site = siteKey(e.url); !site.empty() && (!user.empty() || !e.password.empty()))
            byKey[std::string("site|").append(kind).append("|").append(site).append("|").append(user)].push_back(&name);
        byKey[std::string("name|")
                  .append(kind)
                  .append("|")
                  .append(foldCase(trimSpace(withoutNumber(name))))
                  .append("|")
                  .append(user)]
            .push_back(&name);
        if (kind == "card")
            if (std::string number = extraOf(e, "number"); !last4(number).empty())
                byKey["card|" + withoutBlanks(number)].push_back(&name);
    }
    nameSets sets;
    std::set<std::string> members;
    for (const auto& [key, names] : byKey) {
        if (names.size() < 2) continue;
        for (const std::string* n : names) {
            members.insert(*n);
            sets.join(*names.front(), *n);
        }
    }
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& n : members) groups[sets.find(n)].push_back(n);
    struct row {
        std::string lower;
        ojson items;
    };
    std::vector<row> rows;
    for (auto& [root, names] : groups) {
        std::vector<std::pair<std::string, const std::string*>> order;
        for (const auto& n : names) order.emplace_back(foldCase(n), &n);
        std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            const std::string& ua = v.Entries.at(*a.second).updated;
            const std::string& ub = v.Entries.at(*b.second).updated;
            if (ua != ub) return ua > ub;
            return a.first < b.first;
        });
        ojson list = ojson::array();
        for (const auto& [lower, n] : order) {
            const Entry& e = v.Entries.at(*n);
            ojson item;
            item["name"] = *n;
            item["type"] = e.kind();
            item["sub"] = summarize(*n, e).sub;
            item["updated"] = e.updated;
            list.push_back(std::move(item));
        }
        rows.push_back({order.front().first, std::move(list)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return a.lower < b.lower; });
    ojson out = ojson::array();
    for (auto& r : rows) out.push_back(std::move(r.items));
    return out;
}

ojson healthReport(const Vault& v, const BreachState& breach, system_clock::time_point now) {
    // Items by their exact password, without copying a password.
    std::map<std::string_view, std::vector<const std::string*>> byPassword;
    for (const auto& [name, e] : v.Entries)
        if (e.hasCheckablePassword()) byPassword[e.password].push_back(&name);

    ojson items = ojson::array();
    int64_t total = 0, weak = 0, reused = 0, old = 0, breached = 0, clean = 0;
    for (const auto& [name, e] : v.Entries) {
        if (!e.hasCheckablePassword()) continue;
        ++total;
        int level = strengthLevel(strengthBits(e.password));
        int64_t age = ageDays(e, now);
        ojson others = ojson::array();
        for (const std::string* n : byPassword[e.password])
            if (*n != name) others.push_back(*n);
        std::string hash = sha1Hex(e.password);
        auto found = breach.counts.find(hash);
        int64_t seen = found == breach.counts.end() ? -1 : found->second;
        bool isWeak = level <= 2, isOld = age > 365, isReused = !others.empty();
        weak += isWeak;
        old += isOld;
        reused += isReused;
        breached += seen > 0;
        clean += !isWeak && !isOld && !isReused && seen <= 0;
        ojson item;
        item["name"] = name;
        item["type"] = e.kind();
        item["sub"] = summarize(name, e).sub;
        item["level"] = level;
        item["weak"] = isWeak;
        item["reusedWith"] = std::move(others);
        item["ageDays"] = age;
        item["old"] = isOld;
        item["breached"] = seen;
        items.push_back(std::move(item));
    }
    ojson out;
    out["items"] = std::move(items);
    out["total"] = total;
    out["weak"] = weak;
    out["reused"] = reused;
    out["old"] = old;
    out["breached"] = breached;
    out["checkedAt"] = breach.checkedAt;
    out["score"] = total ? clean * 100 / total : 100;
    out["reminders"] = reminders(v, now);
    out["duplicates"] = duplicates(v);
    return out;
}

}  // namespace zarn
