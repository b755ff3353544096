// BLAKE2b and Argon2id against the published vectors, for every G this processor can run.
#include <gtest/gtest.h>

#include <random>

#include "util/hex.h"
#include "crypto/kdf/argon2.h"
#include "crypto/kdf/argon2_compress.h"
#include "crypto/kdf/blake2b.h"

using namespace zarn;

namespace {

std::string hexOf(std::span<const uint8_t> b) { return hexLower(b); }
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct namedG {
    const char* name;
    compressFn g;
};

// The portable function needs no check and comes first. The other two join the list only when the
// processor reports their instruction set, because calling one without it could end the whole test
// run with an illegal instruction.
std::vector<namedG> runnableGs() {
    std::vector<namedG> gs{{"portable", &compressBlocksPortable}};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) gs.push_back({"sse2", &compressBlocksSse2});
    if (__builtin_cpu_supports("avx2")) gs.push_back({"avx2", &compressBlocksAvx2});
    return gs;
}

}  // namespace

TEST(Blake2b, Rfc7693Vectors) {
    EXPECT_EQ(hexOf(blake2bSum(64, bytesOf("abc"))),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8"
              "dbf1925ab92386edd4009923");
    // An empty input still compresses one all-zero final block.
    EXPECT_EQ(
        hexOf(blake2bSum(64, {})),
        "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b14"
        "48b755d56f701afe9be2ce");
}

// The lengths sit around BLAKE2b's 128-byte block. The last block is compressed with a final flag,
// so a full buffer has to wait until more input arrives: 128 bytes must still end as one final
// block, while 129 make a full block and one more byte.
TEST(Blake2b, SplitWritesMatchOneWrite) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    for (size_t len : {0u, 1u, 127u, 128u, 129u, 256u, 300u}) {
        auto whole = blake2bSum(32, std::span(data).first(len));
        auto h = newBlake2b(32);
        // Pieces of 50 bytes do not line up with the block size, so for 300 bytes the third piece
        // covers bytes 100 to 149 and crosses the boundary at 128. Length 0 makes no Write call at
        // all.
        for (size_t i = 0; i < len; i += 50) h.Write(std::span(data).subspan(i, std::min<size_t>(50, len - i)));
        EXPECT_EQ(h.Sum(), whole) << len;
    }
}

TEST(Argon2id, Rfc9106VectorWithEveryG) {
    std::vector<uint8_t> pw(32, 1), salt(16, 2), secret(8, 3), ad(12, 4);
    for (auto [name, g] : runnableGs()) {
        SCOPED_TRACE(name);
        // Three passes, 32 KiB, four lanes and a 32-byte tag. 32 KiB is exactly 8 blocks for each
        // of the 4 lanes, so the memory is not raised.
        auto tag = argon2idWith(g, pw, salt, secret, ad, 3, 32, 4, 32);
        ASSERT_TRUE(tag) << tag.error().msg;
        EXPECT_EQ(hexOf(tag->view()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    }
    auto viaDefault = argon2id(pw, salt, secret, ad, 3, 32, 4, 32);
    ASSERT_TRUE(viaDefault);
    EXPECT_EQ(hexOf(viaDefault->view()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, EveryGAgreesOnRandomBlocks) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 50; ++round) {
        a2block x, y, start;
        for (auto& w : x.v) w = rng();
        for (auto& w : y.v) w = rng();
        for (auto& w : start.v) w = rng();
        // With xorInto set, the old content of the destination goes into the result, so both runs
        // must begin from the same start block. Without it, the random start shows up any old
        // content that leaks through.
        for (bool xorInto : {false, true}) {
            a2block want = start;
            compressBlocksPortable(want, x, y, xorInto);
            for (auto [name, g] : runnableGs()) {
                a2block got = start;
                g(got, x, y, xorInto);
                EXPECT_EQ(0, std::memcmp(got.v, want.v, sizeof want.v)) << name << " xor " << xorInto;
            }
        }
    }
}

TEST(Argon2id, RefusesUndefinedParameters) {
    std::vector<uint8_t> salt(16, 2);
    EXPECT_FALSE(argon2id({}, salt, {}, {}, 0, 64, 1, 32));                     // no pass
    EXPECT_FALSE(argon2id({}, salt, {}, {}, 1, 64, 0, 32));                     // no lane
    EXPECT_FALSE(argon2id({}, salt, {}, {}, 1, 64, 1, 3));                      // tag too short
    EXPECT_FALSE(argon2id({}, std::vector<uint8_t>(7), {}, {}, 1, 64, 1, 32));  // salt too short
    // Lanes far beyond any memory would be refused before any allocation.
    EXPECT_FALSE(argon2id({}, salt, {}, {}, 1, 64, 1u << 24, 32));
}

TEST(Argon2Long, LongOutputsChainBlake2b) {
    // H' for 64 bytes or fewer is one BLAKE2b over the length prefix and the input.
    uint8_t out[40];
    argon2Long(out, 40, {bytesOf("abc")});
    // The prefix is the output length as a 32-bit little-endian number, so 40 becomes 40, 0, 0, 0.
    const uint8_t prefixed[] = {40, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(hexOf(std::span(out)), hexOf(blake2bSum(40, prefixed)));
    // Above 64 bytes the first 32 bytes are those of V1.
    uint8_t longOut[100];
    argon2Long(longOut, 100, {bytesOf("abc")});
    const uint8_t prefixed100[] = {100, 0, 0, 0, 'a', 'b', 'c'};
    // V1 is a full 64-byte hash of which only the first half is put out. 100 bytes are made of 32
    // from V1, 32 from V2 and a last hash of 36.
    EXPECT_EQ(hexOf(std::span(longOut).first(32)),
              hexOf(std::span<const uint8_t>(blake2bSum(64, prefixed100)).first(32)));
}
