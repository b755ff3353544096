#include "items/bulk.h"

#include "items/item_access.h"
#include "items/validate.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

constexpr size_t maxTagLen = 30;

}  // namespace

Result<size_t> renameTag(Vault& vault, std::string_view name, std::string_view newName) {
    std::string_view old = trimSpace(name);
    std::string_view next = trimSpace(newName);
    if (next.starts_with('#')) next = trimSpace(next.substr(1));
    if (old.empty()) return refuse(ErrKind::invalid, "Which tag?");
    if (codePoints(next) > maxTagLen) return refuse(ErrKind::invalid, "Tags can be up to 30 characters");
    if (hasControl(next)) return refuse(ErrKind::invalid, "Tags cannot contain control characters.");

    std::string want = foldCase(old);
    // Every changed list first, so a refusal changes nothing.
    std::vector<std::pair<std::string, std::vector<std::string>>> changes;
    for (const auto& [name, e] : vault.Entries) {
        bool has = false;
        std::vector<std::string> tags;
        for (const auto& t : e.tags) {
            if (foldCase(t) != want) {
                tags.push_back(t);
                continue;
            }
            has = true;
            if (!next.empty()) tags.emplace_back(next);
        }
        if (!has) continue;
        // Replacing never adds a tag, so only repeats can go here: the first spelling stays.
        auto cleaned = cleanTags(tags);
        if (!cleaned) return std::unexpected(cleaned.error());
        changes.emplace_back(name, std::move(*cleaned));
    }
    size_t changed = changes.size();
    if (changed == 0) return changed;
    auto edit = vault.edit();
    for (auto& [name, tags] : changes) {
        edit.touch(name);
        vault.Entries.at(name).tags = std::move(tags);
    }
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return changed;
}

}  // namespace zarn
