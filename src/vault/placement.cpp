#include "vault/placement.h"

#include <cstdlib>
#include <filesystem>

#include "desktop/desktop.h"
#include "util/paths.h"

namespace zarn {

std::string vaultPath() {
    if (const char* v = std::getenv("ZARN_VAULT"); v && *v) return v;
    return utf8Of(pathOf(desktop::localAppData()) / "Zarn" / "vault.json");
}

std::string portableDir() { return {}; }

}  // namespace zarn
