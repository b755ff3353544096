// G with SSE2 and AVX2. The block is a matrix of eight rows of sixteen words; P is applied to
// each row, then to each column (word pairs 2i, 2i+1 of every row). Both are computed in
// registers straight from consecutive words: the diagonal step of BLAKE2's round only rotates
// word pairs between registers, so nothing is transposed. X xor Y is mixed row by row as it is
// loaded, and each pair of columns is written to the output as soon as it is done. The
// instruction sets are enabled per function, so the rest of the program runs on any x86-64.
#include <immintrin.h>

#include "crypto/kdf/argon2_compress.h"

#define ZARN_AVX2 __attribute__((target("avx2")))
#define ZARN_SSE2 __attribute__((target("sse2")))
// The helpers are large once expanded; they must still be inlined to keep the state in registers.
#define ZARN_AVX2_INLINE ZARN_AVX2 inline __attribute__((always_inline))
#define ZARN_SSE2_INLINE ZARN_SSE2 inline __attribute__((always_inline))

namespace zarn {
namespace {

// ---- AVX2: four permutations at once ----

ZARN_AVX2_INLINE __m256i blamka4(__m256i a, __m256i b) {
    __m256i m = _mm256_mul_epu32(a, b);
    return _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(m, m));
}
ZARN_AVX2_INLINE __m256i rotr32x4(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
ZARN_AVX2_INLINE __m256i rotr24x4(__m256i x) {
    const __m256i m = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2, 11,
                                       12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, m);
}
ZARN_AVX2_INLINE __m256i rotr16x4(__m256i x) {
    const __m256i m = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1, 10,
                                       11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, m);
}
ZARN_AVX2_INLINE __m256i rotr63x4(__m256i x) {
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// GB on two independent register groups, step by step, so two chains are always in flight.
ZARN_AVX2_INLINE void gb4x2(__m256i& a0, __m256i& b0, __m256i& c0, __m256i& d0, __m256i& a1, __m256i& b1, __m256i& c1,
                            __m256i& d1) {
    a0 = blamka4(a0, b0), a1 = blamka4(a1, b1);
    d0 = rotr32x4(_mm256_xor_si256(d0, a0)), d1 = rotr32x4(_mm256_xor_si256(d1, a1));
    c0 = blamka4(c0, d0), c1 = blamka4(c1, d1);
    b0 = rotr24x4(_mm256_xor_si256(b0, c0)), b1 = rotr24x4(_mm256_xor_si256(b1, c1));
    a0 = blamka4(a0, b0), a1 = blamka4(a1, b1);
    d0 = rotr16x4(_mm256_xor_si256(d0, a0)), d1 = rotr16x4(_mm256_xor_si256(d1, a1));
    c0 = blamka4(c0, d0), c1 = blamka4(c1, d1);
    b0 = rotr63x4(_mm256_xor_si256(b0, c0)), b1 = rotr63x4(_mm256_xor_si256(b1, c1));
}

// Two rows, each in four registers of four consecutive words. The diagonal step rotates b, c and
// d by one, two and three words so that lane k holds the k-th diagonal.
ZARN_AVX2_INLINE void rows4x2(__m256i* v, __m256i* w) {
    gb4x2(v[0], v[1], v[2], v[3], w[0], w[1], w[2], w[3]);
    for (__m256i* r : {v, w}) {
        r[1] = _mm256_permute4x64_epi64(r[1], _MM_SHUFFLE(0, 3, 2, 1));
        r[2] = _mm256_permute4x64_epi64(r[2], _MM_SHUFFLE(1, 0, 3, 2));
        r[3] = _mm256_permute4x64_epi64(r[3], _MM_SHUFFLE(2, 1, 0, 3));
    }
    gb4x2(v[0], v[1], v[2], v[3], w[0], w[1], w[2], w[3]);
    for (__m256i* r : {v, w}) {
        r[1] = _mm256_permute4x64_epi64(r[1], _MM_SHUFFLE(2, 1, 0, 3));
        r[2] = _mm256_permute4x64_epi64(r[2], _MM_SHUFFLE(1, 0, 3, 2));
        r[3] = _mm256_permute4x64_epi64(r[3], _MM_SHUFFLE(0, 3, 2, 1));
    }
}

// Two columns at once: x[r] holds words 4j..4j+3 of row r, the pairs of columns 2j and 2j+1.
// Column words v(2r+t) sit in half t of each 128-bit lane of x[r], so the diagonals are gathered
// by swapping halves between neighbouring registers (alignr stays within 128-bit lanes).
ZARN_AVX2_INLINE void columns4(__m256i* x) {
    gb4x2(x[0], x[2], x[4], x[6], x[1], x[3], x[5], x[7]);
    __m256i b1 = _mm256_alignr_epi8(x[3], x[2], 8), d1 = _mm256_alignr_epi8(x[6], x[7], 8);
    __m256i b2 = _mm256_alignr_epi8(x[2], x[3], 8), d2 = _mm256_alignr_epi8(x[7], x[6], 8);
    gb4x2(x[0], b1, x[5], d1, x[1], b2, x[4], d2);
    x[2] = _mm256_alignr_epi8(b1, b2, 8);
    x[3] = _mm256_alignr_epi8(b2, b1, 8);
    x[6] = _mm256_alignr_epi8(d2, d1, 8);
    x[7] = _mm256_alignr_epi8(d1, d2, 8);
}

ZARN_AVX2_INLINE __m256i* ymm(uint64_t* p) { return reinterpret_cast<__m256i*>(p); }
ZARN_AVX2_INLINE const __m256i* ymm(const uint64_t* p) { return reinterpret_cast<const __m256i*>(p); }

// ---- SSE2: one permutation on eight registers of two words ----

ZARN_SSE2_INLINE __m128i blamka2(__m128i a, __m128i b) {
    __m128i m = _mm_mul_epu32(a, b);
    return _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(m, m));
}
ZARN_SSE2_INLINE __m128i rotr24x2(__m128i x) { return _mm_or_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40)); }
ZARN_SSE2_INLINE __m128i rotr16x2(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 3, 2, 1)), _MM_SHUFFLE(0, 3, 2, 1));
}
ZARN_SSE2_INLINE __m128i rotr63x2(__m128i x) { return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x)); }

// GB on four independent register groups, step by step, so the processor always has four chains
// of work in flight: one chain alone waits on the multiplier's latency at every step.
#define ZARN_EACH4(stmt) \
    do { \
        { \
            auto& a = a0; \
            auto& b = b0; \
            auto& c = c0; \
            auto& d = d0; \
            stmt; \
        } \
        { \
            auto& a = a1; \
            auto& b = b1; \
            auto& c = c1; \
            auto& d = d1; \
            stmt; \
        } \
        { \
            auto& a = a2; \
            auto& b = b2; \
            auto& c = c2; \
            auto& d = d2; \
            stmt; \
        } \
        { \
            auto& a = a3; \
            auto& b = b3; \
            auto& c = c3; \
            auto& d = d3; \
            stmt; \
        } \
    } while (0)

ZARN_SSE2_INLINE void gb2x4(__m128i& a0, __m128i& b0, __m128i& c0, __m128i& d0, __m128i& a1, __m128i& b1, __m128i& c1,
                            __m128i& d1, __m128i& a2, __m128i& b2, __m128i& c2, __m128i& d2, __m128i& a3, __m128i& b3,
                            __m128i& c3, __m128i& d3) {
    ZARN_EACH4(a = blamka2(a, b); (void)c; (void)d);
    ZARN_EACH4(d = _mm_shuffle_epi32(_mm_xor_si128(d, a), _MM_SHUFFLE(2, 3, 0, 1)); (void)b; (void)c);
    ZARN_EACH4(c = blamka2(c, d); (void)a; (void)b);
    ZARN_EACH4(b = rotr24x2(_mm_xor_si128(b, c)); (void)a; (void)d);
    ZARN_EACH4(a = blamka2(a, b); (void)c; (void)d);
    ZARN_EACH4(d = rotr16x2(_mm_xor_si128(d, a)); (void)b; (void)c);
    ZARN_EACH4(c = blamka2(c, d); (void)a; (void)b);
    ZARN_EACH4(b = rotr63x2(_mm_xor_si128(b, c)); (void)a; (void)d);
}
#undef ZARN_EACH4

// The high word of a and the low word of b.
ZARN_SSE2_INLINE __m128i hiLo(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

// P on two sets of v0..v15 held as pairs, r[k] = (v2k, v2k+1), interleaved. Rows and columns
// both come in this form.
ZARN_SSE2_INLINE void permute2x2(__m128i* r, __m128i* s) {
    gb2x4(r[0], r[2], r[4], r[6], r[1], r[3], r[5], r[7], s[0], s[2], s[4], s[6], s[1], s[3], s[5], s[7]);
    __m128i rb1 = hiLo(r[2], r[3]), rd1 = hiLo(r[7], r[6]);  // (v5, v6), (v15, v12)
    __m128i rb2 = hiLo(r[3], r[2]), rd2 = hiLo(r[6], r[7]);  // (v7, v4), (v13, v14)
    __m128i sb1 = hiLo(s[2], s[3]), sd1 = hiLo(s[7], s[6]);
    __m128i sb2 = hiLo(s[3], s[2]), sd2 = hiLo(s[6], s[7]);
    gb2x4(r[0], rb1, r[5], rd1, r[1], rb2, r[4], rd2, s[0], sb1, s[5], sd1, s[1], sb2, s[4], sd2);
    r[2] = hiLo(rb2, rb1), r[3] = hiLo(rb1, rb2), r[6] = hiLo(rd1, rd2), r[7] = hiLo(rd2, rd1);
    s[2] = hiLo(sb2, sb1), s[3] = hiLo(sb1, sb2), s[6] = hiLo(sd1, sd2), s[7] = hiLo(sd2, sd1);
}

ZARN_SSE2_INLINE __m128i* xmm(uint64_t* p) { return reinterpret_cast<__m128i*>(p); }
ZARN_SSE2_INLINE const __m128i* xmm(const uint64_t* p) { return reinterpret_cast<const __m128i*>(p); }

}  // namespace

ZARN_AVX2 void compressStepAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto,
                                const earlyWord* early) {
    alignas(64) uint64_t r[argon2BlockWords], q[argon2BlockWords];
    // Rows, two at a time, as X xor Y is formed.
    for (int row = 0; row < 8; row += 2) {
        const int at = 16 * row;
        __m256i v[8];
        for (int k = 0; k < 8; ++k) {
            v[k] = _mm256_xor_si256(_mm256_load_si256(ymm(x.v + at) + k), _mm256_load_si256(ymm(y.v + at) + k));
            _mm256_store_si256(ymm(r + at) + k, v[k]);
        }
        rows4x2(v, v + 4);
        for (int k = 0; k < 8; ++k) _mm256_store_si256(ymm(q + at) + k, v[k]);
    }
    // Columns, two at a time, each pair finished into the output.
    for (int j = 0; j < 4; ++j) {
        __m256i v[8];
        for (int row = 0; row < 8; ++row) v[row] = _mm256_load_si256(ymm(q + (16 * row + 4 * j)));
        columns4(v);
        for (int row = 0; row < 8; ++row) {
            const int at = 16 * row + 4 * j;
            __m256i w = _mm256_xor_si256(v[row], _mm256_load_si256(ymm(r + at)));
            if (xorInto) w = _mm256_xor_si256(w, _mm256_load_si256(ymm(out.v + at)));
            _mm256_store_si256(ymm(out.v + at), w);
        }
        if (j == 0 && early) early->seen(*early, out.v[0]);
    }
}

ZARN_SSE2 void compressStepSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto,
                                const earlyWord* early) {
    alignas(64) uint64_t r[argon2BlockWords], q[argon2BlockWords];
    // Rows, two at a time, as X xor Y is formed.
    for (int row = 0; row < 8; row += 2) {
        const int at = 16 * row;
        __m128i v[16];
        for (int k = 0; k < 16; ++k) {
            v[k] = _mm_xor_si128(_mm_load_si128(xmm(x.v + at) + k), _mm_load_si128(xmm(y.v + at) + k));
            _mm_store_si128(xmm(r + at) + k, v[k]);
        }
        permute2x2(v, v + 8);
        for (int k = 0; k < 16; ++k) _mm_store_si128(xmm(q + at) + k, v[k]);
    }
    // Columns, two at a time, each finished into the output.
    for (int col = 0; col < 8; col += 2) {
        __m128i v[16];
        for (int row = 0; row < 8; ++row) {
            v[row] = _mm_load_si128(xmm(q + (16 * row + 2 * col)));
            v[8 + row] = _mm_load_si128(xmm(q + (16 * row + 2 * col + 2)));
        }
        permute2x2(v, v + 8);
        for (int half = 0; half < 2; ++half)
            for (int row = 0; row < 8; ++row) {
                const int at = 16 * row + 2 * (col + half);
                __m128i w = _mm_xor_si128(v[8 * half + row], _mm_load_si128(xmm(r + at)));
                if (xorInto) w = _mm_xor_si128(w, _mm_load_si128(xmm(out.v + at)));
                _mm_store_si128(xmm(out.v + at), w);
            }
        if (col == 0 && early) early->seen(*early, out.v[0]);
    }
}

void compressBlocksAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    compressStepAvx2(out, x, y, xorInto, nullptr);
}

void compressBlocksSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    compressStepSse2(out, x, y, xorInto, nullptr);
}

}  // namespace zarn
