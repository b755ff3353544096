#pragma once
// Where the vault file lives: the environment, portable mode, the location pointer or the
// default folder (taking over the two older folder names).
#include <string>

#include "util/error.h"

namespace zarn {

// The vault file in use, first match wins: ZARN_VAULT when set and not empty (unchanged), the
// portable folder's "vault.json", the vault the location pointer names when that file exists,
// the default place.
std::string vaultPath();

// The portable data folder when a file "portable" or "portable.txt" lies beside the executable,
// else empty.
std::string portableDir();

// Whether this process runs in portable mode: decided at the first ask (at start-up, where the
// vault's place is chosen), so a marker added or removed later cannot claim a mode the vault and
// settings do not follow until the next start.
bool portableMode();

// The roaming configuration folder's "Zarn/vault.json" (or "./Zarn/vault.json"). A lone older
// "Movo" folder is renamed to "Zarn" and a lone "olmar/vault.json" is moved in; when the folder
// rename fails the old "Movo/vault.json" stays the answer.
std::string defaultVaultPath();

// The location pointer file: ZARN_LOCATION when set and not empty, else "Zarn/location.json" in
// the roaming configuration folder.
std::string locationFile();

// The absolute vault path the pointer names when that file exists, else empty. When the pointer
// names a missing file, that path is put in `missing` (when given); otherwise `missing` is cleared.
std::string pointedVault(std::string* missing = nullptr);

// Remembers `vault` as the vault in use: the default place needs no pointer, so there the
// pointer file is deleted; elsewhere {"vault": path} is written.
Status setPointer(const std::string& vault);

// Equal after cleaning (redundant separators, "." and ".."), ignoring case.
bool samePath(const std::string& a, const std::string& b);

}  // namespace zarn
