// Known answers for whichever backend this build has (OpenSSL or CNG).
#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto.h"
#include "util/hex.h"

using namespace zarn;
using namespace zarn::crypto;

namespace {

Bytes hx(std::string_view s) { return *hexDecode(s); }
std::string hexOf(ByteView b) { return hexLower(b); }

// AES-256 cases of the GCM test vector set (McGrew and Viega, test cases 13 to 16).
struct GcmCase {
    const char* name;
    const char* key;
    const char* iv;
    const char* plain;
    const char* aad;
    const char* cipher;
    const char* tag;
};
const GcmCase gcmCases[] = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"oneBlock", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"fourBlocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"withAad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

}  // namespace

TEST(AesGcm, KnownAnswersSealAndOpen) {
    for (const auto& c : gcmCases) {
        SCOPED_TRACE(c.name);
        auto sealed = aesGcmSeal(hx(c.key), hx(c.iv), hx(c.plain), hx(c.aad));
        ASSERT_TRUE(sealed) << sealed.error().msg;
        EXPECT_EQ(hexOf(*sealed), std::string(c.cipher) + c.tag);
        auto opened = aesGcmOpen(hx(c.key), hx(c.iv), *sealed, hx(c.aad));
        ASSERT_TRUE(opened) << opened.error().msg;
        EXPECT_EQ(hexOf(*opened), c.plain);
    }
}

TEST(AesGcm, TamperingIsRefused) {
    const auto& c = gcmCases[3];
    Bytes sealed = hx(std::string(c.cipher) + c.tag);
    Bytes aad = hx(c.aad);

    ASSERT_EQ(sealed.size(), 76u);
    Bytes badTag = sealed;
    badTag[75] ^= 0x01;
    Bytes badText = sealed;
    badText[0] ^= 0x80;
    Bytes badAad = aad;
    badAad[5] ^= 0x01;
    Bytes otherKey = hx(c.key);
    otherKey[31] ^= 0x01;

    struct {
        const char* what;
        Bytes key, sealed, aad;
    } cases[] = {
        {"tag", hx(c.key), badTag, aad},
        {"ciphertext", hx(c.key), badText, aad},
        {"associated data", hx(c.key), sealed, badAad},
        {"missing associated data", hx(c.key), sealed, {}},
        {"key", otherKey, sealed, aad},
        {"shorter than a tag", hx(c.key), Bytes(15, 0), aad},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        auto opened = aesGcmOpen(t.key, hx(c.iv), t.sealed, t.aad);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().msg, "message authentication failed");
    }
}

TEST(AesGcm, WrongKeyOrNonceSizeFails) {
    EXPECT_FALSE(aesGcmSeal(Bytes(16), Bytes(12), Bytes(4), {}));
    EXPECT_FALSE(aesGcmSeal(Bytes(32), Bytes(16), Bytes(4), {}));
    EXPECT_FALSE(aesGcmOpen(Bytes(31), Bytes(12), Bytes(20), {}));
}

TEST(Sha, AbcDigests) {
    auto abc = view("abc");
    EXPECT_EQ(hexOf(*sha1(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexOf(*sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf(*sha512(abc)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
              "643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(hexOf(*sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hmac, Rfc4231AndRfc2202Cases) {
    Bytes key1(20, 0x0b), key6(131, 0xaa);
    Bytes jefe = hx("4a656665");
    struct {
        const char* name;
        Hash h;
        Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {"sha256 case 1", Hash::sha256, key1, "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha512 case 1", Hash::sha512, key1, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1"
         "702e696c203a126854"},
        {"sha256 case 2", Hash::sha256, jefe, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha512 case 2", Hash::sha512, jefe, "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b"
         "4b636e070a38bce737"},
        {"sha256 case 6 long key", Hash::sha256, key6, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha512 case 6 long key", Hash::sha512, key6, "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f"
         "0aec8b915a985d786598"},
        {"sha1 case 1", Hash::sha1, key1, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 case 2", Hash::sha1, jefe, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mac = hmac(c.h, c.key, view(c.data));
        ASSERT_TRUE(mac) << mac.error().msg;
        EXPECT_EQ(hexOf(*mac), c.mac);
    }
}

TEST(Pbkdf2, Rfc7914Cases) {
    auto a = pbkdf2Sha256(view("passwd"), view("salt"), 1, 64);
    ASSERT_TRUE(a) << a.error().msg;
    EXPECT_EQ(
        hexOf(*a),
        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1"
        "e30bd509112041d3a19783");
    auto b = pbkdf2Sha256(view("Password"), view("NaCl"), 80000, 64);
    ASSERT_TRUE(b) << b.error().msg;
    EXPECT_EQ(
        hexOf(*b),
        "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebb"
        "a1d078478f62b397f33c8d");
    EXPECT_FALSE(pbkdf2Sha256(view("p"), view("salt"), 0, 32));
}

TEST(Random, FillsAndDiffers) {
    Bytes a(32), b(32);
    ASSERT_TRUE(randomBytes(a));
    ASSERT_TRUE(randomBytes(b));
    EXPECT_NE(a, b);
}

TEST(SecretBytes, CopiesAndClears) {
    SecretBytes s(view("key material"));
    SecretBytes t = s;
    EXPECT_EQ(s, t);
    EXPECT_EQ(t.text(), "key material");
    s.clear();
    EXPECT_TRUE(s.empty());
    SecretBytes moved = std::move(t);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(moved.size(), 12u);
}

TEST(AesGcm, CipherObjectMatchesTheFunctions) {
    const auto& c = gcmCases[3];
    EXPECT_FALSE(newGCM(Bytes(16)));
    auto gcm = newGCM(hx(c.key));
    ASSERT_TRUE(gcm);
    auto sealed = gcm->Seal(hx(c.iv), hx(c.plain), hx(c.aad));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hexOf(*sealed), std::string(c.cipher) + c.tag);
    auto opened = gcm->Open(hx(c.iv), *sealed, hx(c.aad));
    ASSERT_TRUE(opened);
    EXPECT_EQ(hexOf(*opened), c.plain);
}
