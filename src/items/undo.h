#pragma once
// Undoing a change of many items after a failed save. The save may first have merged what another
// PC wrote, so only the items this change touched go back, and only those the merge left alone.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "items/item.h"
#include "vault/vault.h"

namespace zarn {

class itemUndo {
public:
    // Records an item's state (or its absence) before the change first alters it.
    void touch(const Vault& v, const std::string& name);
    // Records what the change left under every touched name; call it just before the save.
    void seal(const Vault& v);
    // Puts back each touched item still as the change left it, and takes the change's own trash
    // records (by identifier) out of the trash again.
    void rollback(Vault& v, const std::set<std::string>& trashIDs = {}) const;

private:
    std::map<std::string, std::optional<Entry>> before;
    std::map<std::string, std::optional<itemDigest>> after;
};

}  // namespace zarn
