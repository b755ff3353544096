#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "crypto/crypto.h"

namespace zarn::crypto {

Status randomBytes(std::span<uint8_t> out) {
    if (out.empty()) return {};
    if (RAND_bytes(out.data(), int(out.size())) != 1) return fail("random source failed");
    return {};
}

void wipe(void* p, size_t n) {
    if (p && n) OPENSSL_cleanse(p, n);
}

}  // namespace zarn::crypto
