// G with SSE2 and AVX2. Each vector lane carries one of several independent permutations (rows of
// the block in the first half, columns in the second), so the mixing needs no shuffles; only
// loading and storing regroup the words. The instruction sets are enabled per function, so the
// rest of the program still runs on any x86-64 processor.
#include <immintrin.h>

#include "vault/argon2_compress.h"

#define ZARN_AVX2 __attribute__((target("avx2")))
#define ZARN_SSE2 __attribute__((target("sse2")))

namespace zarn {
namespace {

// ---- AVX2: four permutations at once ----

ZARN_AVX2 inline __m256i blamka4(__m256i a, __m256i b) {
    __m256i m = _mm256_mul_epu32(a, b);
    return _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(m, m));
}
ZARN_AVX2 inline __m256i rotr32x4(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
ZARN_AVX2 inline __m256i rotr24x4(__m256i x) {
    const __m256i m = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2,
                                       11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, m);
}
ZARN_AVX2 inline __m256i rotr16x4(__m256i x) {
    const __m256i m = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1,
                                       10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, m);
}
ZARN_AVX2 inline __m256i rotr63x4(__m256i x) { return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x)); }

ZARN_AVX2 inline void gb4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    a = blamka4(a, b);
    d = rotr32x4(_mm256_xor_si256(d, a));
    c = blamka4(c, d);
    b = rotr24x4(_mm256_xor_si256(b, c));
    a = blamka4(a, b);
    d = rotr16x4(_mm256_xor_si256(d, a));
    c = blamka4(c, d);
    b = rotr63x4(_mm256_xor_si256(b, c));
}

ZARN_AVX2 inline void permute4(__m256i* v) {
    gb4(v[0], v[4], v[8], v[12]);
    gb4(v[1], v[5], v[9], v[13]);
    gb4(v[2], v[6], v[10], v[14]);
    gb4(v[3], v[7], v[11], v[15]);
    gb4(v[0], v[5], v[10], v[15]);
    gb4(v[1], v[6], v[11], v[12]);
    gb4(v[2], v[7], v[8], v[13]);
    gb4(v[3], v[4], v[9], v[14]);
}

// 4x4 transpose of 64-bit words; its own inverse.
ZARN_AVX2 inline void transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    __m256i t0 = _mm256_unpacklo_epi64(a, b), t1 = _mm256_unpackhi_epi64(a, b);
    __m256i t2 = _mm256_unpacklo_epi64(c, d), t3 = _mm256_unpackhi_epi64(c, d);
    a = _mm256_permute2x128_si256(t0, t2, 0x20);
    b = _mm256_permute2x128_si256(t1, t3, 0x20);
    c = _mm256_permute2x128_si256(t0, t2, 0x31);
    d = _mm256_permute2x128_si256(t1, t3, 0x31);
}

ZARN_AVX2 inline __m256i* ymm(uint64_t* p) { return reinterpret_cast<__m256i*>(p); }

// ---- SSE2: two permutations at once ----

ZARN_SSE2 inline __m128i blamka2(__m128i a, __m128i b) {
    __m128i m = _mm_mul_epu32(a, b);
    return _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(m, m));
}
ZARN_SSE2 inline __m128i rotr2(__m128i x, int n) {
    return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}

ZARN_SSE2 inline void gb2(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    a = blamka2(a, b);
    d = _mm_shuffle_epi32(_mm_xor_si128(d, a), _MM_SHUFFLE(2, 3, 0, 1));
    c = blamka2(c, d);
    b = rotr2(_mm_xor_si128(b, c), 24);
    a = blamka2(a, b);
    d = rotr2(_mm_xor_si128(d, a), 16);
    c = blamka2(c, d);
    b = _mm_xor_si128(b, c);
    b = _mm_xor_si128(_mm_srli_epi64(b, 63), _mm_add_epi64(b, b));
}

ZARN_SSE2 inline void permute2(__m128i* v) {
    gb2(v[0], v[4], v[8], v[12]);
    gb2(v[1], v[5], v[9], v[13]);
    gb2(v[2], v[6], v[10], v[14]);
    gb2(v[3], v[7], v[11], v[15]);
    gb2(v[0], v[5], v[10], v[15]);
    gb2(v[1], v[6], v[11], v[12]);
    gb2(v[2], v[7], v[8], v[13]);
    gb2(v[3], v[4], v[9], v[14]);
}

ZARN_SSE2 inline __m128i* xmm(uint64_t* p) { return reinterpret_cast<__m128i*>(p); }

}  // namespace

ZARN_AVX2 void compressBlocksAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    // The reference block and the block being replaced are usually far away in memory: ask for
    // all their lines at once rather than one miss at a time.
    for (int i = 0; i < 16; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(y.v) + 64 * i, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(out.v) + 64 * i, _MM_HINT_T0);
    }
    alignas(64) uint64_t r[argon2BlockWords], q[argon2BlockWords];
    for (int i = 0; i < 32; ++i) {
        __m256i w = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(x.v) + i),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(y.v) + i));
        _mm256_store_si256(ymm(r) + i, w);
        _mm256_store_si256(ymm(q) + i, w);
    }
    __m256i v[16];
    // Rows: lane k of v[m] is word m of row 4j + k.
    for (int j = 0; j < 2; ++j) {
        uint64_t* base = q + 64 * j;
        for (int t = 0; t < 4; ++t) {
            for (int k = 0; k < 4; ++k) v[4 * t + k] = _mm256_load_si256(ymm(base + 16 * k + 4 * t));
            transpose4(v[4 * t], v[4 * t + 1], v[4 * t + 2], v[4 * t + 3]);
        }
        permute4(v);
        for (int t = 0; t < 4; ++t) {
            transpose4(v[4 * t], v[4 * t + 1], v[4 * t + 2], v[4 * t + 3]);
            for (int k = 0; k < 4; ++k) _mm256_store_si256(ymm(base + 16 * k + 4 * t), v[4 * t + k]);
        }
    }
    // Columns: column i is the word pairs 2i, 2i+1 of every row; lane k of v carries column 4j + k.
    for (int j = 0; j < 2; ++j) {
        for (int row = 0; row < 8; ++row) {
            uint64_t* p = q + 16 * row + 8 * j;
            __m256i a = _mm256_load_si256(ymm(p)), b = _mm256_load_si256(ymm(p + 4));
            v[2 * row] = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
            v[2 * row + 1] = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        }
        permute4(v);
        for (int row = 0; row < 8; ++row) {
            uint64_t* p = q + 16 * row + 8 * j;
            __m256i lo = _mm256_permute4x64_epi64(v[2 * row], _MM_SHUFFLE(3, 1, 2, 0));
            __m256i hi = _mm256_permute4x64_epi64(v[2 * row + 1], _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_store_si256(ymm(p), _mm256_unpacklo_epi64(lo, hi));
            _mm256_store_si256(ymm(p + 4), _mm256_unpackhi_epi64(lo, hi));
        }
    }
    auto* o = reinterpret_cast<__m256i*>(out.v);
    for (int i = 0; i < 32; ++i) {
        __m256i w = _mm256_xor_si256(_mm256_load_si256(ymm(r) + i), _mm256_load_si256(ymm(q) + i));
        if (xorInto) w = _mm256_xor_si256(w, _mm256_load_si256(o + i));
        _mm256_store_si256(o + i, w);
    }
}

ZARN_SSE2 void compressBlocksSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    for (int i = 0; i < 16; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(y.v) + 64 * i, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(out.v) + 64 * i, _MM_HINT_T0);
    }
    alignas(64) uint64_t r[argon2BlockWords], q[argon2BlockWords];
    for (int i = 0; i < 64; ++i) {
        __m128i w = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(x.v) + i),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(y.v) + i));
        _mm_store_si128(xmm(r) + i, w);
        _mm_store_si128(xmm(q) + i, w);
    }
    __m128i v[16];
    // Rows 2j and 2j+1: lane 0 of v[m] is word m of the first, lane 1 of the second.
    for (int j = 0; j < 4; ++j) {
        uint64_t* a = q + 32 * j;
        uint64_t* b = a + 16;
        for (int t = 0; t < 8; ++t) {
            __m128i x0 = _mm_load_si128(xmm(a + 2 * t)), y0 = _mm_load_si128(xmm(b + 2 * t));
            v[2 * t] = _mm_unpacklo_epi64(x0, y0);
            v[2 * t + 1] = _mm_unpackhi_epi64(x0, y0);
        }
        permute2(v);
        for (int t = 0; t < 8; ++t) {
            _mm_store_si128(xmm(a + 2 * t), _mm_unpacklo_epi64(v[2 * t], v[2 * t + 1]));
            _mm_store_si128(xmm(b + 2 * t), _mm_unpackhi_epi64(v[2 * t], v[2 * t + 1]));
        }
    }
    // Columns 2j and 2j+1.
    for (int j = 0; j < 4; ++j) {
        for (int row = 0; row < 8; ++row) {
            uint64_t* p = q + 16 * row + 4 * j;
            __m128i x0 = _mm_load_si128(xmm(p)), y0 = _mm_load_si128(xmm(p + 2));
            v[2 * row] = _mm_unpacklo_epi64(x0, y0);
            v[2 * row + 1] = _mm_unpackhi_epi64(x0, y0);
        }
        permute2(v);
        for (int row = 0; row < 8; ++row) {
            uint64_t* p = q + 16 * row + 4 * j;
            _mm_store_si128(xmm(p), _mm_unpacklo_epi64(v[2 * row], v[2 * row + 1]));
            _mm_store_si128(xmm(p + 2), _mm_unpackhi_epi64(v[2 * row], v[2 * row + 1]));
        }
    }
    auto* o = reinterpret_cast<__m128i*>(out.v);
    for (int i = 0; i < 64; ++i) {
        __m128i w = _mm_xor_si128(_mm_load_si128(xmm(r) + i), _mm_load_si128(xmm(q) + i));
        if (xorInto) w = _mm_xor_si128(w, _mm_load_si128(o + i));
        _mm_store_si128(o + i, w);
    }
}

}  // namespace zarn
