#pragma once
// Changes of many items at once: each validates everything first, saves once, and puts the vault
// back when the save fails.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.h"
#include "util/error.h"

namespace zarn {

class Vault;

inline constexpr size_t maxBulkItems = 5000;

// One rename: the item now called `from` is to be called `to`.
struct renamePair {
    std::string from;
    std::string to;
};

// Renames items in one save. Every "from" name is freed first, so two items can swap names.
// Gives how many were renamed.
Result<size_t> renameItems(Vault& v, std::vector<renamePair> pairs, Clock& clock);

// What a bulk change did: the items changed and, for "trash", the trash identifiers in order.
struct bulkDone {
    size_t changed = 0;
    std::vector<std::string> trashIds;
};

// One change of the named items: "trash", "tag" or "untag" (with the one tag in `tags`),
// "favorite" or "unfavorite". A name given twice is one item.
Result<bulkDone> bulkEdit(Vault& v, const std::vector<std::string>& names, const std::string& op,
                          const std::vector<std::string>& tags, Clock& clock);

// A tag renamed, merged into another or (an empty `next`) removed across the vault; gives how
// many items changed.
Result<size_t> renameTag(Vault& v, std::string_view name, std::string_view next);

// A group of duplicates merged into the item `keep`, the rest to the trash; gives how many moved.
Result<size_t> mergeItems(Vault& v, const std::string& keep, const std::vector<std::string>& names, Clock& clock);

}  // namespace zarn
