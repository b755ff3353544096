// The portable G and the run-time choice of the fastest G.
#include <cstring>

#include "crypto/kdf/argon2_compress.h"

namespace zarn {
namespace {

// n must stay between 1 and 63, since 0 would shift by 64, which is undefined; gb passes 32, 24,
// 16 and 63.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// BLAKE2b's mixing with the multiplication that makes Argon2 memory-hard to shortcut.
inline uint64_t blamka(uint64_t a, uint64_t b) { return a + b + 2 * (uint64_t(uint32_t(a)) * uint32_t(b)); }

// Each step reads what the one before it wrote, so the order is fixed. blamka multiplies only the
// low 32 bits: a = 3 and b = 5 give 3 + 5 + 2 * 15 = 38.
inline void gb(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d) {
    a = blamka(a, b);
    d = rotr(d ^ a, 32);
    c = blamka(c, d);
    b = rotr(b ^ c, 24);
    a = blamka(a, b);
    d = rotr(d ^ a, 16);
    c = blamka(c, d);
    b = rotr(b ^ c, 63);
}

// The permutation P on sixteen words given by their positions in the block.
#define ZARN_P(q, i0, i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12, i13, i14, i15) \
    do { \
        gb((q)[i0], (q)[i4], (q)[i8], (q)[i12]); \
        gb((q)[i1], (q)[i5], (q)[i9], (q)[i13]); \
        gb((q)[i2], (q)[i6], (q)[i10], (q)[i14]); \
        gb((q)[i3], (q)[i7], (q)[i11], (q)[i15]); \
        gb((q)[i0], (q)[i5], (q)[i10], (q)[i15]); \
        gb((q)[i1], (q)[i6], (q)[i11], (q)[i12]); \
        gb((q)[i2], (q)[i7], (q)[i8], (q)[i13]); \
        gb((q)[i3], (q)[i4], (q)[i9], (q)[i14]); \
    } while (0)

#if defined(__x86_64__) || defined(__i386__)
bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool haveSse2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
#endif

}  // namespace

void compressStepPortable(a2block& out, const a2block& x, const a2block& y, bool xorInto, const earlyWord* early) {
    a2block r, q;
    for (size_t i = 0; i < argon2BlockWords; ++i) r.v[i] = x.v[i] ^ y.v[i];
    // r keeps X xor Y unpermuted, because it is XORed back into the result at the end.
    q = r;
    uint64_t* v = q.v;
    for (int i = 0; i < 8; ++i) {
        int b = 16 * i;
        ZARN_P(v, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11, b + 12, b + 13,
               b + 14, b + 15);
    }
    // A column is two words wide: i = 1 takes words 2, 3, 18, 19 and so on up to 114, 115.
    for (int i = 0; i < 8; ++i) {
        int b = 2 * i;
        ZARN_P(v, b, b + 1, b + 16, b + 17, b + 32, b + 33, b + 48, b + 49, b + 64, b + 65, b + 80, b + 81, b + 96,
               b + 97, b + 112, b + 113);
        // Only the first column pass changes word 0, so it is final here. out is still unwritten,
        // so its old word has to be folded in when xorInto is set.
        if (i == 0 && early) early->seen(*early, r.v[0] ^ q.v[0] ^ (xorInto ? out.v[0] : 0));
    }
    // out is first written here, after x and y have been read in full, so it may be the same block
    // as either.
    if (xorInto)
        for (size_t i = 0; i < argon2BlockWords; ++i) out.v[i] ^= r.v[i] ^ q.v[i];
    else
        for (size_t i = 0; i < argon2BlockWords; ++i) out.v[i] = r.v[i] ^ q.v[i];
}

void compressBlocksPortable(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    compressStepPortable(out, x, y, xorInto, nullptr);
}

// Matches by address, so a wrapper around one of the Gs yields nullptr.
compressStepFn stepOf(compressFn g) {
    if (g == &compressBlocksPortable) return &compressStepPortable;
#if defined(__x86_64__) || defined(__i386__)
    if (g == &compressBlocksSse2) return &compressStepSse2;
    if (g == &compressBlocksAvx2) return &compressStepAvx2;
#endif
    return nullptr;
}

// The static runs the processor check once, even if several threads call first. AVX2 is tried
// before SSE2 because processors with AVX2 have both.
compressFn bestCompress() {
    static const compressFn best = [] {
#if defined(__x86_64__) || defined(__i386__)
        if (haveAvx2()) return &compressBlocksAvx2;
        if (haveSse2()) return &compressBlocksSse2;
#endif
        return &compressBlocksPortable;
    }();
    return best;
}

const char* bestCompressKind() {
    compressFn f = bestCompress();
    if (f == &compressBlocksAvx2) return "avx2";
    if (f == &compressBlocksSse2) return "sse2";
    return "portable";
}

}  // namespace zarn
