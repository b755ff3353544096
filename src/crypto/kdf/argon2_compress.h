#pragma once
// The implementations of Argon2's G, and the choice among them made once at run time.
#include "crypto/kdf/argon2.h"

namespace zarn {

using compressFn = void (*)(a2block& out, const a2block& x, const a2block& y, bool xorInto);

void compressBlocksSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto);
void compressBlocksAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto);

// Told the first word of G's result as soon as it is final: in the data-dependent slices that word
// names the next reference block, which can then be fetched while the rest of G is computed.
struct earlyWord {
    void (*seen)(const earlyWord& self, uint64_t word);
};
using compressStepFn = void (*)(a2block& out, const a2block& x, const a2block& y, bool xorInto, const earlyWord* early);
void compressStepPortable(a2block& out, const a2block& x, const a2block& y, bool xorInto, const earlyWord* early);
void compressStepSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto, const earlyWord* early);
void compressStepAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto, const earlyWord* early);
// The step form of one of the Gs above, or nothing for another function.
compressStepFn stepOf(compressFn g);

compressFn bestCompress();

// argon2id with a chosen G, so tests can hold every implementation to the same vectors.
Result<crypto::SecretBytes> argon2idWith(compressFn G, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                         std::span<const uint8_t> secret, std::span<const uint8_t> ad, uint32_t passes,
                                         uint32_t memKiB, uint32_t lanes, uint32_t tagLen);
const char* bestCompressKind();

}  // namespace zarn
