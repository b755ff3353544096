#include "items/undo.h"

#include <algorithm>

namespace zarn {

namespace {

std::optional<itemDigest> stateOf(const Vault& v, const std::string& name) {
    auto it = v.Entries.find(name);
    if (it == v.Entries.end()) return std::nullopt;
    return entrySum(it->second);
}

}  // namespace

void itemUndo::touch(const Vault& v, const std::string& name) {
    if (before.contains(name)) return;
    auto it = v.Entries.find(name);
    before[name] = it == v.Entries.end() ? std::nullopt : std::optional<Entry>(it->second);
}

void itemUndo::seal(const Vault& v) {
    after.clear();
    for (const auto& [name, _] : before) after[name] = stateOf(v, name);
}

void itemUndo::rollback(Vault& v, const std::set<std::string>& trashIDs) const {
    for (const auto& [name, old] : before) {
        auto left = after.find(name);
        if (left != after.end() && stateOf(v, name) != left->second) continue;  // the merge changed it since
        if (old) v.Entries[name] = *old;
        else v.Entries.erase(name);
    }
    if (!trashIDs.empty())
        std::erase_if(v.Trash, [&](const Trashed& t) { return trashIDs.contains(t.id); });
}

}  // namespace zarn
