#include "items/bulk.h"

#include <set>

#include "items/item_access.h"
#include "items/validate.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

std::unexpected<Error> notFound(const std::string& name) {
    return refuse(ErrKind::notFound, "\u201c" + name + "\u201d wasn't found");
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

}  // namespace

Result<size_t> renameItems(Vault& vault, std::vector<renamePair> pairs, Clock& clock) {
    for (auto& p : pairs) {
        if (!vault.Entries.contains(p.from)) return notFound(p.from);
        p.to = std::string(trimSpace(p.to));
        if (size_t n = codePoints(p.to); n < 1 || n > 100)
            return refuse(ErrKind::invalid, "Every new name needs 1\u2013100 characters");
        if (hasControl(p.to)) return refuse(ErrKind::invalid, "Names cannot contain control characters.");
    }
    std::set<std::string> from, taken;
    for (const auto& p : pairs) from.insert(p.from);
    for (const auto& [name, _] : vault.Entries)
        if (!from.contains(name)) taken.insert(foldCase(name));
    for (const auto& p : pairs)
        if (!taken.insert(foldCase(p.to)).second)
            return refuse(ErrKind::invalid, "\u201c" + p.to + "\u201d is already taken");

    auto edit = vault.edit();
    for (const auto& p : pairs) {
        edit.touch(p.from);
        edit.touch(p.to);
    }
    std::string at = stampNow(clock);
    std::vector<std::pair<std::string, Entry>> moving;
    for (const auto& p : pairs) {
        auto node = vault.Entries.extract(p.from);
        node.mapped().updated = at;
        moving.emplace_back(p.to, std::move(node.mapped()));
    }
    for (auto& [to, e] : moving) vault.Entries.insert_or_assign(to, std::move(e));
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return pairs.size();
}

Result<bulkDone> bulkEdit(Vault& vault, const std::vector<std::string>& given, const std::string& op,
                          const std::vector<std::string>& tags, Clock& clock) {
    if (given.empty() || given.size() > maxBulkItems) return refuse(ErrKind::invalid, "Pick some items first");
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& n : given) {
        if (!vault.Entries.contains(n)) return notFound(n);
        if (seen.insert(n).second) names.push_back(n);
    }

    auto edit = vault.edit();
    for (const auto& n : names) edit.touch(n);
    edit.touchTrash();
    bulkDone done;
    if (op == "trash") {
        std::string at = stampNow(clock);
        for (const auto& n : names) {
            auto node = vault.Entries.extract(n);
            Trashed t{newTrashID(), n, std::move(node.mapped()), at};
            done.trashIds.push_back(t.id);
            vault.Trash.insert(vault.Trash.begin(), std::move(t));
        }
    } else if (op == "tag" || op == "untag") {
        auto tag = cleanTags(tags);
        if (!tag) return std::unexpected(tag.error());
        if (tag->size() != 1) return refuse(ErrKind::invalid, "Type one tag");
        // Every item's new list first, so a refusal changes nothing.
        std::vector<std::vector<std::string>> lists;
        for (const auto& n : names) {
            auto next = retag(n, vault.Entries.at(n), tag->front(), op == "tag");
            if (!next) return std::unexpected(next.error());
            lists.push_back(std::move(*next));
        }
        for (size_t i = 0; i < names.size(); ++i) vault.Entries.at(names[i]).tags = std::move(lists[i]);
    } else if (op == "favorite" || op == "unfavorite") {
        for (const auto& n : names) vault.Entries.at(n).favorite = op == "favorite";
    } else {
        return refuse(ErrKind::invalid, "Unknown action");
    }
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    done.changed = names.size();
    return done;
}

}  // namespace zarn
