#pragma once
// Copies of the vault file in the "backups" folder beside it.
#include <string>
#include <vector>

#include "util/error.h"
#include "util/localtime.h"

namespace zarn {

std::string backupsDir(const std::string& vaultPath);
// Creates the backups folder (owner only) when missing.
Status ensureBackupsDir(const std::string& vaultPath);
// Reads the whole source and writes it to the target through writeFileAtomic.
Status copyFile(const std::string& source, const std::string& target);
// Copies the vault to "<prefix><file time>.json" in the backups folder; gives the copy's path.
Result<std::string> backupCopy(const std::string& vaultPath, const std::string& prefix, WallClock::time_point t);
// Today's "daily-<date>.json" when there is none yet, keeping the newest 14; never fails.
void autoBackup(const std::string& vaultPath, WallClock::time_point t);
// The daily copies, oldest first.
std::vector<std::string> listAutoBackups(const std::string& vaultPath);
// How many daily copies there are: the same as listAutoBackups(...).size(), but the folder is only
// read again when its modification time changed (status asks on every call).
size_t countAutoBackups(const std::string& vaultPath);

}  // namespace zarn
