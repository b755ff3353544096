#include "items/item_access.h"

#include <array>
#include <cstdlib>

#include "crypto/crypto.h"
#include "desktop/desktop.h"
#include "util/hex.h"
#include "util/localtime.h"
#include "util/utf8.h"

namespace zarn {

Result<Entry*> findItem(Vault& v, const std::string& name) {
    auto it = v.Entries.find(name);
    if (it == v.Entries.end()) return refuse(ErrKind::notFound, "Not found");
    return &it->second;
}

std::string nameClash(const Vault& v, const std::string& name, const std::string& except) {
    std::string want = foldCase(name);
    for (const auto& [other, _] : v.Entries)
        if (other != except && foldCase(other) == want) return other;
    return {};
}

std::string stampNow(Clock& c) { return localTimeText(c.wall()); }

std::string newTrashID() {
    std::array<uint8_t, 6> b{};
    if (!crypto::randomBytes(b)) {
        desktop::showError("Zarn could not read the system's random source.");
        std::exit(1);
    }
    return hexLower(b);
}

Error saveError(const Error& e) {
    // An error meant for the user (a vault another Zarn owns now) reaches them as it is.
    if (e.forUser()) return e;
    return Error{"could not save: " + e.msg};
}

}  // namespace zarn
