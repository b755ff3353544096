#include "vault/placement.h"

#include <cstdlib>
#include <filesystem>

#include "desktop/desktop.h"

namespace zarn {

std::string vaultPath() {
    if (const char* v = std::getenv("ZARN_VAULT"); v && *v) return v;
    return (std::filesystem::path(desktop::localAppData()) / "Zarn" / "vault.json").string();
}

std::string portableDir() { return {}; }

}  // namespace zarn
