#include "api/api.h"

#include <filesystem>

#include "util/paths.h"

namespace zarn {

crypto::SecretString jsonSecretText(const ojson& value) {
    // Room for most answers at once; a larger one grows, and every buffer it outgrows is wiped.
    return jsonPageText<crypto::SecretString>(value, 1024);
}

int httpStatus(const Error& e) {
    switch (e.kind) {
        case ErrKind::invalid: return 400;
        case ErrKind::denied: return 401;
        case ErrKind::notFound: return 404;
        case ErrKind::conflict:
        case ErrKind::newerVault: return 409;
        case ErrKind::locked: return 423;
        default: return 500;
    }
}

Result<Vault*> unlocked(server& s) {
    if (!s.v) return std::unexpected(errLocked);
    s.lastActive = s.now();
    return s.v.get();
}

bool vaultExists(const server& s) {
    std::error_code ec;
    auto st = std::filesystem::status(pathOf(s.path), ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace zarn
