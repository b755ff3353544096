#pragma once
// Where the vault file lives.
#include <string>

namespace zarn {

// The vault file in use: ZARN_VAULT when set, else the portable or default location.
std::string vaultPath();
// The portable data folder when a "portable" marker lies beside the executable, else empty.
std::string portableDir();

}  // namespace zarn
