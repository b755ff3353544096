#pragma once
// BLAKE2b, unkeyed, output length 1 to 64 bytes: the hash Argon2id rests on.
#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

struct blake2b {
    uint64_t h[8];
    uint64_t t = 0;  // bytes compressed so far; the upper counter word is always zero
    uint8_t buf[128];
    size_t n = 0;  // bytes waiting in buf
    size_t outLen = 64;

    void Write(std::span<const uint8_t> in);
    // Finishes the hash into out (outLen bytes) and wipes the state.
    void Sum(uint8_t* out);
    std::vector<uint8_t> Sum();
    void compress(const uint8_t block[128], bool final);
    ~blake2b();
};

// A fresh state for an output of outLen bytes (1 to 64; out of range is clamped into it).
blake2b newBlake2b(size_t outLen);

// One-shot BLAKE2b of `in` with the given output length.
std::vector<uint8_t> blake2bSum(size_t outLen, std::span<const uint8_t> in);

}  // namespace zarn
