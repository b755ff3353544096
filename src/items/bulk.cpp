#include "items/bulk.h"

#include <set>

#include "items/item_access.h"
#include "items/validate.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr size_t maxBulk = 5000;

std::unexpected<Error> notFound(const std::string& name) { return refuse(ErrKind::notFound, "\u201c" + name + "\u201d wasn't found"); }

struct renamePair {
    std::string from;
    std::string to;
};

// The request's pairs; a later pair with the same "from" replaces an earlier one in its place.
Result<std::vector<renamePair>> readPairs(const json& raw) {
    std::vector<renamePair> pairs;
    std::map<std::string, size_t> at;
    for (const auto& item : raw) {
        renamePair p;
        if (item.is_object()) {
            for (auto [key, out] : {std::pair{"from", &p.from}, std::pair{"to", &p.to}}) {
                auto it = item.find(key);
                if (it == item.end() || it->is_null()) continue;
                if (!it->is_string()) return refuse(ErrKind::invalid, "bad request");
                *out = it->get<std::string>();
            }
        }
        if (auto seen = at.find(p.from); seen != at.end()) {
            pairs[seen->second] = std::move(p);
        } else {
            at[p.from] = pairs.size();
            pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

Result<ojson> renameMany(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    Vault& vault = **v;
    if (r.Renames.empty() || r.Renames.size() > maxBulk) return refuse(ErrKind::invalid, "Nothing to rename");
    auto pairs = readPairs(r.Renames);
    if (!pairs) return std::unexpected(pairs.error());
    for (auto& p : *pairs) {
        if (!vault.Entries.contains(p.from)) return notFound(p.from);
        p.to = std::string(trimSpace(p.to));
        if (size_t n = codePoints(p.to); n < 1 || n > 100)
            return refuse(ErrKind::invalid, "Every new name needs 1\u2013100 characters");
    }
    // Every "from" name is freed first, so two items can swap names in one request.
    std::set<std::string> from, taken;
    for (const auto& p : *pairs) from.insert(p.from);
    for (const auto& [name, _] : vault.Entries)
        if (!from.contains(name)) taken.insert(foldCase(name));
    for (const auto& p : *pairs)
        if (!taken.insert(foldCase(p.to)).second) return refuse(ErrKind::invalid, "\u201c" + p.to + "\u201d is already taken");

    auto edit = vault.edit();
    for (const auto& p : *pairs) {
        edit.touch(p.from);
        edit.touch(p.to);
    }
    std::string at = stampNow(*s.clock);
    std::vector<std::pair<std::string, Entry>> moving;
    for (const auto& p : *pairs) {
        auto node = vault.Entries.extract(p.from);
        node.mapped().updated = at;
        moving.emplace_back(p.to, std::move(node.mapped()));
    }
    for (auto& [to, e] : moving) vault.Entries.insert_or_assign(to, std::move(e));
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return ojson{{"renamed", pairs->size()}};
}

// The new tag list of one item for "tag" or "untag": every spelling of the tag out, and for
// "tag" the new spelling at the end.
Result<std::vector<std::string>> retag(const std::string& name, const Entry& e, const std::string& tag, bool add) {
    std::string want = foldCase(tag);
    std::vector<std::string> tags;
    for (const auto& t : e.tags)
        if (foldCase(t) != want) tags.push_back(t);
    if (add) tags.push_back(tag);
    auto cleaned = cleanTags(tags);
    if (!cleaned) return refuse(ErrKind::invalid, "\u201c" + name + "\u201d already has 20 tags");
    return cleaned;
}

Result<ojson> bulk(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    Vault& vault = **v;
    if (r.Names.empty() || r.Names.size() > maxBulk) return refuse(ErrKind::invalid, "Pick some items first");
    // A name given twice is one item.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& n : r.Names) {
        if (!vault.Entries.contains(n)) return notFound(n);
        if (seen.insert(n).second) names.push_back(n);
    }

    auto edit = vault.edit();
    for (const auto& n : names) edit.touch(n);
    edit.touchTrash();
    ojson ids = ojson::array();
    if (r.Op == "trash") {
        std::string at = stampNow(*s.clock);
        for (const auto& n : names) {
            auto node = vault.Entries.extract(n);
            Trashed t{newTrashID(), n, std::move(node.mapped()), at};
            ids.push_back(t.id);
            vault.Trash.insert(vault.Trash.begin(), std::move(t));
        }
    } else if (r.Op == "tag" || r.Op == "untag") {
        auto tag = cleanTags(r.Tags);
        if (!tag) return std::unexpected(tag.error());
        if (tag->size() != 1) return refuse(ErrKind::invalid, "Type one tag");
        // Every item's new list first, so a refusal changes nothing.
        std::vector<std::vector<std::string>> lists;
        for (const auto& n : names) {
            auto next = retag(n, vault.Entries.at(n), tag->front(), r.Op == "tag");
            if (!next) return std::unexpected(next.error());
            lists.push_back(std::move(*next));
        }
        for (size_t i = 0; i < names.size(); ++i) vault.Entries.at(names[i]).tags = std::move(lists[i]);
    } else if (r.Op == "favorite" || r.Op == "unfavorite") {
        for (const auto& n : names) vault.Entries.at(n).favorite = r.Op == "favorite";
    } else {
        return refuse(ErrKind::invalid, "Unknown action");
    }
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    ojson out{{"changed", names.size()}};
    if (r.Op == "trash") out["ids"] = std::move(ids);
    return out;
}

}  // namespace

std::vector<Endpoint> bulkEndpoints() {
    return {
        {"rename-many", false, renameMany},
        {"bulk", false, bulk},
    };
}

}  // namespace zarn
