/*
 * Computes unkeyed BLAKE2b over input that may arrive in pieces. newBlake2b prepares the chaining
 * words, Write gathers bytes in a 128-byte buffer and passes full blocks to compress, and Sum pads
 * what is left, runs the final compression and emits the digest. A state serves one message: Sum
 * wipes the chaining words, so the next hash needs a new state.
 */
#include "crypto/kdf/blake2b.h"

#include <algorithm>
#include <cstring>

#include "crypto/crypto.h"

namespace zarn {
namespace {

constexpr uint64_t iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Row r gives the order in which round r takes the message words. The last two rows repeat the
// first two, so compress gets its twelve rounds by walking the table.
constexpr uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Little-endian whatever the host's byte order, and p needs no alignment: bytes 1, 2 and then six
// zeros give 0x0201.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void mix(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

}  // namespace

blake2b newBlake2b(size_t outLen) {
    blake2b s;
    s.outLen = std::clamp<size_t>(outLen, 1, 64);
    std::memcpy(s.h, iv, sizeof iv);
    // The parameter word: digest length in the low byte, key length 0, fanout 1, depth 1. For 32
    // bytes it is 0x01010020, so a shorter digest is not a prefix of a longer one.
    s.h[0] ^= 0x01010000ULL ^ uint64_t(s.outLen);
    std::memset(s.buf, 0, sizeof s.buf);
    return s;
}

blake2b::~blake2b() {
    crypto::wipe(h, sizeof h);
    crypto::wipe(buf, sizeof buf);
}

void blake2b::compress(const uint8_t block[128], bool final) {
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; ++i) m[i] = load64(block + ptrdiff_t{8} * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[i + 8] = iv[i];
    }
    // t must already include this block's bytes, so both callers add to it first.
    v[12] ^= t;  // the upper counter word (v[13]) stays as is
    if (final) v[14] = ~v[14];
    for (const auto& s : sigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
    crypto::wipe(m, sizeof m);
    crypto::wipe(v, sizeof v);
}

void blake2b::Write(std::span<const uint8_t> in) {
    const uint8_t* p = in.data();
    size_t len = in.size();
    while (len > 0) {
        // A full buffer is compressed only once more input arrives, so the last block stays final.
        if (n == sizeof buf) {
            // After exactly 128 bytes the buffer just stays full with t = 0; a 129th byte makes t
            // 128, compresses, and starts the buffer again.
            t += sizeof buf;
            compress(buf, false);
            n = 0;
        }
        size_t take = std::min(len, sizeof buf - n);
        std::memcpy(buf + n, p, take);
        n += take;
        p += take;
        len -= take;
    }
}

void blake2b::Sum(uint8_t* out) {
    // Only real bytes count, not the zero padding. Empty input still compresses one all-zero
    // block, with t = 0.
    t += n;
    std::memset(buf + n, 0, sizeof buf - n);
    compress(buf, true);
    // The digest is laid out in full first because outLen may end inside a word: 20 bytes take
    // h[0], h[1] and half of h[2].
    uint8_t full[64];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) full[8 * i + j] = uint8_t(h[i] >> (8 * j));
    std::memcpy(out, full, outLen);
    crypto::wipe(full, sizeof full);
    crypto::wipe(h, sizeof h);
    crypto::wipe(buf, sizeof buf);
    n = 0;
}

std::vector<uint8_t> blake2b::Sum() {
    std::vector<uint8_t> out(outLen);
    Sum(out.data());
    return out;
}

std::vector<uint8_t> blake2bSum(size_t outLen, std::span<const uint8_t> in) {
    auto s = newBlake2b(outLen);
    s.Write(in);
    return s.Sum();
}

}  // namespace zarn
