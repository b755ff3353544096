#pragma once
// Argon2id, version 0x13, exactly as RFC 9106 publishes it: the master password's key derivation.
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret_bytes.h"
#include "util/error.h"

namespace zarn {

// Parameters of new master keys.
inline constexpr uint32_t argonTime = 3;
inline constexpr uint32_t argonMemKiB = 65536;
inline constexpr uint32_t argonThreads = 4;

inline constexpr size_t argon2BlockWords = 128;
inline constexpr uint32_t syncPoints = 4;

// One Argon2 memory block: 1,024 bytes as 128 little-endian 64-bit words.
struct alignas(64) a2block {
    uint64_t v[argon2BlockWords];
};

// Argon2id tag of `tagLen` bytes. Fails (before taking memory) on parameters Argon2 does not
// define: passes 0, lanes outside 1 to 2^24-1, tag shorter than 4 bytes, salt shorter than 8.
Result<crypto::SecretBytes> argon2id(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                     std::span<const uint8_t> secret, std::span<const uint8_t> ad, uint32_t passes,
                                     uint32_t memKiB, uint32_t lanes, uint32_t tagLen);

// H': the variable-length hash of the concatenated inputs, `outLen` bytes.
void argon2Long(uint8_t* out, uint32_t outLen, std::initializer_list<std::span<const uint8_t>> inputs);

// The compression function G(x, y); with `xorInto` the result is XORed into out's old content.
void compressBlocks(a2block& out, const a2block& x, const a2block& y, bool xorInto);
// The portable G, always available; compressBlocks picks the fastest the processor offers.
void compressBlocksPortable(a2block& out, const a2block& x, const a2block& y, bool xorInto);
// Which G compressBlocks uses: "avx2", "sse2" or "portable".
const char* compressBlocksKind();

}  // namespace zarn
