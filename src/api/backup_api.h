#pragma once
// Backups, restoring one, merging a vault file in, saving text files the page prepared, and moving
// or choosing the vault.
#include <string>
#include <vector>

#include "api/api.h"

namespace zarn {

// backup-save, restore-pick, merge-file, restore, open-backups, save-text, vault-move, vault-use.
std::vector<Endpoint> backupEndpoints();

// A share file's default name from the page's wish: no path or reserved characters, at most
// 120 bytes, "Shared item" when nothing is left; with ".zarnshare".
std::string shareFileName(const std::string& wished);

}  // namespace zarn
