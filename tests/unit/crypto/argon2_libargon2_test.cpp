// Our Argon2id against Debian's libargon2 over many random parameter sets.
#include <argon2.h>
#include <gtest/gtest.h>

#include <random>

#include "util/hex.h"
#include "crypto/kdf/argon2.h"
#include "crypto/kdf/argon2_compress.h"

using namespace zarn;

namespace {

std::vector<uint8_t> randomBytesOf(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

std::vector<uint8_t> reference(std::vector<uint8_t> pw, std::vector<uint8_t> salt, std::vector<uint8_t> secret,
                               std::vector<uint8_t> ad, uint32_t t, uint32_t m, uint32_t p, uint32_t tagLen) {
    std::vector<uint8_t> out(tagLen);
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = tagLen;
    ctx.pwd = pw.empty() ? nullptr : pw.data();
    ctx.pwdlen = uint32_t(pw.size());
    ctx.salt = salt.data();
    ctx.saltlen = uint32_t(salt.size());
    ctx.secret = secret.empty() ? nullptr : secret.data();
    ctx.secretlen = uint32_t(secret.size());
    ctx.ad = ad.empty() ? nullptr : ad.data();
    ctx.adlen = uint32_t(ad.size());
    ctx.t_cost = t;
    ctx.m_cost = m;
    ctx.lanes = p;
    ctx.threads = p;
    ctx.version = ARGON2_VERSION_13;
    int rc = argon2_ctx(&ctx, Argon2_id);
    EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
    return out;
}

}  // namespace

TEST(Argon2idVsLibargon2, RandomParameterSets) {
    std::mt19937 rng(20261218);
    std::vector<compressFn> gs{&compressBlocksPortable, bestCompress()};
    for (int i = 0; i < 40; ++i) {
        uint32_t p = i % 5 == 0 ? 1 : 1 + rng() % 6;
        uint32_t t = 1 + rng() % 3;
        // Often not a multiple of 4p, to exercise the rounding (H0 keeps the unrounded value).
        uint32_t m = 8 * p + rng() % 300;
        uint32_t tagLen = std::vector<uint32_t>{4, 16, 32, 64, 65, 100, 128, 200}[rng() % 8];
        auto pw = randomBytesOf(rng, rng() % 40);
        auto salt = randomBytesOf(rng, 8 + rng() % 40);
        auto secret = randomBytesOf(rng, rng() % 3 ? 0 : rng() % 20);
        auto ad = randomBytesOf(rng, rng() % 3 ? 0 : rng() % 20);
        SCOPED_TRACE(testing::Message() << "t=" << t << " m=" << m << " p=" << p << " T=" << tagLen);
        auto want = reference(pw, salt, secret, ad, t, m, p, tagLen);
        for (compressFn g : gs) {
            auto got = argon2idWith(g, pw, salt, secret, ad, t, m, p, tagLen);
            ASSERT_TRUE(got) << got.error().msg;
            EXPECT_EQ(hexLower(got->view()), hexLower(want));
        }
    }
}

TEST(Argon2idVsLibargon2, MemoryBelowEightBlocksPerLaneIsRaised) {
    std::vector<uint8_t> salt(16, 9);
    // libargon2 refuses memory below 8p, so the tag is a known answer, worked out separately from
    // RFC 9106 with the raised block count and the given memory in H0.
    auto ours = argon2id({}, salt, {}, {}, 1, 8, 2, 32);
    ASSERT_TRUE(ours) << ours.error().msg;
    EXPECT_EQ(hexLower(ours->view()), "409a0ffb84246b621e50fb7b8d746b57a15b4e9150ed69882077e9743e34a948");
    // The same blocks as at 16 KiB (the raised value) are filled, but H0 carries the given memory,
    // so the tag differs from a run at 16 KiB, which libargon2 confirms.
    auto at16 = argon2id({}, salt, {}, {}, 1, 16, 2, 32);
    ASSERT_TRUE(at16);
    EXPECT_NE(hexLower(ours->view()), hexLower(at16->view()));
    EXPECT_EQ(hexLower(at16->view()), hexLower(reference({}, salt, {}, {}, 1, 16, 2, 32)));
    // Every value below 8p is raised alike, so only H0 tells them apart.
    for (uint32_t m : {1u, 7u, 15u}) {
        auto low = argon2id({}, salt, {}, {}, 1, m, 2, 32);
        ASSERT_TRUE(low) << m;
        EXPECT_NE(hexLower(low->view()), hexLower(ours->view())) << m;
    }
}

TEST(Argon2idVsLibargon2, MasterParameters) {
    std::vector<uint8_t> pw{'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'};
    std::vector<uint8_t> salt(16, 0x5a);
    auto ours = argon2id(pw, salt, {}, {}, argonTime, argonMemKiB, argonThreads, 32);
    ASSERT_TRUE(ours);
    EXPECT_EQ(hexLower(ours->view()), hexLower(reference(pw, salt, {}, {}, argonTime, argonMemKiB, argonThreads, 32)));
}

TEST(Argon2idVsLibargon2, MoreLanesThanThreads) {
    std::vector<uint8_t> pw(5, 'p'), salt(16, 3);
    auto ours = argon2id(pw, salt, {}, {}, 1, 8 * 70 + 13, 70, 32);
    ASSERT_TRUE(ours) << ours.error().msg;
    EXPECT_EQ(hexLower(ours->view()), hexLower(reference(pw, salt, {}, {}, 1, 8 * 70 + 13, 70, 32)));
}
