#pragma once
// Changes of many items in one request: each validates everything first, saves once, and puts
// the vault back when the save fails.
#include <vector>

#include "api/api.h"

namespace zarn {

// rename-many, bulk (bulk.cpp).
std::vector<Endpoint> bulkEndpoints();
// merge (merge.cpp): a group of duplicates into one item, the rest to the trash.
std::vector<Endpoint> mergeEndpoints();
// rename-tag (tags.cpp): a tag renamed, merged into another or removed across the vault.
std::vector<Endpoint> tagEndpoints();

}  // namespace zarn
