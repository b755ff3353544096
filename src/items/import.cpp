#include "items/import.h"

#include <functional>
#include <unordered_map>

#include "crypto/crypto.h"
#include "insights/totp.h"
#include "items/item_access.h"
#include "items/validate.h"
#include "net/url.h"
#include "util/utf8.h"

namespace zarn {

namespace {

constexpr size_t kBaseNameMax = 90;

// The first `n` code points of `s`.
std::string firstCodePoints(const std::string& s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) nextCodePoint(s, i);
    return s.substr(0, i);
}

const std::string& extraOf(const Entry& e, const char* key) {
    static const std::string none;
    auto it = e.extra.find(key);
    return it == e.extra.end() ? none : it->second;
}

// What makes a row the same as an item already kept: everything else may differ.
bool sameContent(const Entry& a, const Entry& b) {
    return a.kind() == b.kind() && a.username == b.username && a.password == b.password &&
           extraOf(a, "number") == extraOf(b, "number") && extraOf(a, "codes") == extraOf(b, "codes") &&
           a.notes == b.notes;
}

size_t contentHash(const Entry& e) {
    std::hash<std::string_view> h;
    size_t out = h(e.kind());
    for (std::string_view part :
         {std::string_view(e.username), std::string_view(e.password), std::string_view(extraOf(e, "number")),
          std::string_view(extraOf(e, "codes")), std::string_view(e.notes)})
        out = (out ^ h(part)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    return out;
}

// The item a row becomes, or nothing for a row that carries nothing.
std::optional<Entry> entryOf(const importEntry& row, const std::string& at) {
    Entry e;
    auto cleaned = cleanItem(row.type, row.extra, row.fields);
    std::string type = cleaned ? cleaned->type : "login";
    if (cleaned) {
        e.extra = std::move(cleaned->extra);
        e.fields = std::move(cleaned->fields);
    }
    e.username = std::string(trimSpace(row.username));
    e.url = std::string(trimSpace(row.url));
    e.password = row.password;
    e.notes = row.notes;
    e.favorite = row.favorite;
    if (auto tags = cleanTags(row.tags)) e.tags = std::move(*tags);
    if (auto date = cleanDate(row.expires)) e.expires = std::move(*date);
    if (auto t = e.extra.find("totp"); t != e.extra.end() && !parseTOTP(t->second)) e.extra.erase(t);
    e.created = e.updated = at;
    e.type = type == "login" ? std::string() : type;
    bool nothing = e.password.empty() && e.extra.empty() && trimSpace(e.notes).empty();
    if (nothing || (type == "login" && e.password.empty())) return std::nullopt;
    if (!e.password.empty()) e.pwChanged = at;
    return e;
}

// Names are compared with every item's without regard to case. An index by folded name and, per
// base name, how far its run of numbered names is known to be taken (names only get taken during
// an import) keep that linear in rows plus items instead of their product.
class nameIndex {
public:
    explicit nameIndex(const Vault& v) {
        byFold.reserve(v.Entries.size() * 2);
        for (const auto& [name, _] : v.Entries) byFold.emplace(foldCase(name), name);
    }

    // The name the row is stored under, or nothing when an item with its content is already in
    // the run of names it would walk through.
    std::optional<std::string> place(const Vault& v, const std::string& base, const Entry& e) {
        std::string fb = foldCase(base);
        run& r = runs[fb];
        size_t sum = contentHash(e);
        auto [lo, hi] = r.sums.equal_range(sum);
        for (auto it = lo; it != hi; ++it)
            if (sameContent(v.Entries.at(it->second), e)) return std::nullopt;
        for (;;) {
            int pos = r.taken + 1;
            std::string suffix = pos == 1 ? std::string() : " (" + std::to_string(pos) + ")";
            auto found = byFold.find(fb + suffix);
            r.taken = pos;
            if (found == byFold.end()) {
                std::string name = base + suffix;
                byFold.emplace(fb + suffix, name);
                r.sums.emplace(sum, name);
                return name;
            }
            const Entry& other = v.Entries.at(found->second);
            size_t otherSum = contentHash(other);
            r.sums.emplace(otherSum, found->second);
            if (otherSum == sum && sameContent(other, e)) return std::nullopt;
        }
    }

private:
    struct run {
        int taken = 0;  // the base name and its numbers up to this one are all in use
        std::unordered_multimap<size_t, std::string> sums;  // content of the items in that run
    };
    std::unordered_map<std::string, std::string> byFold;
    std::unordered_map<std::string, run> runs;
};

// The decoded copies of what the rows held; the stored items keep their own.
void wipeRow(importEntry& row) {
    crypto::wipe(row.password);
    crypto::wipe(row.notes);
    for (auto& [_, value] : row.extra) crypto::wipe(value);
    for (auto& f : row.fields) crypto::wipe(f.value);
}

}  // namespace

std::string importName(const importEntry& row) {
    if (auto name = trimSpace(row.name); !name.empty()) return std::string(name);
    if (auto u = net::parseURL(trimSpace(row.url)); u && !u->host.empty()) {
        std::string host = u->host;
        if (host.starts_with("www.")) host.erase(0, 4);
        if (!host.empty()) return host;
    }
    if (auto user = trimSpace(row.username); !user.empty()) return std::string(user);
    return "Imported item";
}

importCounts addImportRows(Vault& v, const std::vector<importEntry>& rows, const std::string& at,
                           std::vector<std::string>& added) {
    importCounts n;
    nameIndex index(v);
    for (const auto& row : rows) {
        auto e = entryOf(row, at);
        if (!e) {
            n.empty++;
            continue;
        }
        std::string base = importName(row);
        if (codePoints(base) > kBaseNameMax) base = firstCodePoints(base, kBaseNameMax);
        auto name = index.place(v, base, *e);
        if (!name) {
            n.skipped++;
            continue;
        }
        n.added++;
        if (*name != base) n.renamed++;
        added.push_back(*name);
        v.Entries.emplace(*name, std::move(*e));
    }
    return n;
}

Result<importCounts> importRows(Vault& v, std::vector<importEntry>& rows, Clock& clock) {
    std::vector<std::string> added;
    importCounts n = addImportRows(v, rows, stampNow(clock), added);
    for (auto& row : rows) wipeRow(row);
    if (!added.empty()) {
        if (auto saved = v.Save(); !saved) {
            for (const auto& name : added) v.Entries.erase(name);
            return std::unexpected(saveError(saved.error()));
        }
    }
    return n;
}

}  // namespace zarn
