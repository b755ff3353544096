#include <windows.h>
#include <bcrypt.h>

#include "crypto/crypto.h"

namespace zarn::crypto {

Status randomBytes(std::span<uint8_t> out) {
    if (out.empty()) return {};
    if (BCryptGenRandom(nullptr, out.data(), ULONG(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return fail("random source failed");
    return {};
}

void wipe(void* p, size_t n) {
    if (p && n) SecureZeroMemory(p, n);
}

}  // namespace zarn::crypto
