#include "items/bulk.h"

#include <set>

#include "items/item_access.h"
#include "items/validate.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr size_t maxMerge = 50;

bool hasTotp(const Entry& e) {
    auto it = e.extra.find("totp");
    return it != e.extra.end() && !it->second.empty();
}

}  // namespace

Result<size_t> mergeItems(Vault& vault, const std::string& keep, const std::vector<std::string>& given, Clock& clock) {
    auto kept = findItem(vault, keep);
    if (!kept) return std::unexpected(kept.error());
    if (given.empty() || given.size() > maxMerge) return refuse(ErrKind::invalid, "Pick the items to merge");

    // The group without the kept item, each name once.
    std::vector<std::string> names;
    std::set<std::string> seen{keep};
    for (const auto& n : given) {
        if (!vault.Entries.contains(n)) return refuse(ErrKind::notFound, "\u201c" + n + "\u201d wasn't found");
        if (seen.insert(n).second) names.push_back(n);
    }

    std::string at = stampNow(clock);
    Entry merged = **kept;
    std::vector<Trashed> moved;
    for (const auto& n : names) {
        Entry item = vault.Entries.at(n);
        std::vector<std::string> tags = merged.tags;
        tags.insert(tags.end(), item.tags.begin(), item.tags.end());
        // Over 20 tags together: the kept item's tags stay as they were.
        if (auto cleaned = cleanTags(tags)) merged.tags = std::move(*cleaned);
        for (auto& f : item.files) merged.files.push_back(std::move(f));
        item.files.clear();
        if (!hasTotp(merged) && hasTotp(item)) merged.extra["totp"] = item.extra.at("totp");
        if (merged.url.empty()) merged.url = item.url;
        if (merged.username.empty()) merged.username = item.username;
        moved.push_back(Trashed{newTrashID(), n, std::move(item), at});
    }
    merged.updated = at;

    auto edit = vault.edit();
    edit.touch(keep);
    for (const auto& n : names) edit.touch(n);
    edit.touchTrash();
    vault.Entries[keep] = std::move(merged);
    for (const auto& n : names) vault.Entries.erase(n);
    vault.Trash.insert(vault.Trash.begin(), std::make_move_iterator(moved.begin()),
                       std::make_move_iterator(moved.end()));
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return names.size();
}

}  // namespace zarn
