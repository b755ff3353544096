#pragma once
// Importing rows that the page read from another manager's export: empty rows and rows already
// present are skipped, the rest get free names, and one save covers them all.
#include <string>
#include <vector>

#include "items/item.h"
#include "util/clock.h"
#include "vault/vault.h"

namespace zarn {

inline constexpr size_t importMaxRows = 20000;

// One import row as the page sends it; absent keys are empty.
struct importEntry {
    std::string name, type, url, username, password, notes;
    std::map<std::string, std::string> extra;
    std::vector<Field> fields;
    std::vector<std::string> tags;
    std::string expires;
    bool favorite = false;
};

struct importCounts {
    int added = 0;
    int skipped = 0;
    int renamed = 0;
    int empty = 0;
};

// The base name an imported row is stored under, before any number is added.
std::string importName(const importEntry& row);

// Adds the rows to the vault's items without saving; `added` gets the names stored. `at` is the
// time stamp of the new items.
importCounts addImportRows(Vault& v, const std::vector<importEntry>& rows, const std::string& at,
                           std::vector<std::string>& added);

// Adds the rows and saves once; a failed save takes them out again. The rows' secrets are wiped
// either way.
Result<importCounts> importRows(Vault& v, std::vector<importEntry>& rows, Clock& clock);

}  // namespace zarn
