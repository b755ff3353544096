#pragma once
// The implementations of Argon2's G, and the choice among them made once at run time.
#include "vault/argon2.h"

namespace zarn {

using compressFn = void (*)(a2block& out, const a2block& x, const a2block& y, bool xorInto);

void compressBlocksSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto);
void compressBlocksAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto);

compressFn bestCompress();

// argon2id with a chosen G, so tests can hold every implementation to the same vectors.
Result<crypto::SecretBytes> argon2idWith(compressFn G, std::span<const uint8_t> password,
                                         std::span<const uint8_t> salt, std::span<const uint8_t> secret,
                                         std::span<const uint8_t> ad, uint32_t passes, uint32_t memKiB,
                                         uint32_t lanes, uint32_t tagLen);
const char* bestCompressKind();

}  // namespace zarn
