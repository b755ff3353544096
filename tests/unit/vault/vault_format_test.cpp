// The vault file format, key wrapping and recovery codes through Zarn's own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "crypto/crypto.h"
#include "util/base64.h"
#include "crypto/kdf/kdf_test_seam.h"
#include "vault/vault_format.h"

using namespace zarn;
using nlohmann::ordered_json;

namespace {

crypto::Bytes dekOf(uint8_t fill) { return crypto::Bytes(32, fill); }

// A record with the given settings that wraps dekOf(7) under "secret", built by hand.
wrappedKey handMadeKey(std::string kdf, int64_t iterations, uint32_t memoryKiB, uint8_t threads,
                       std::string_view purpose) {
    wrappedKey w;
    w.kdf = std::move(kdf);
    w.salt = crypto::Bytes(16, 3);
    w.iterations = iterations;
    w.memoryKiB = memoryKiB;
    w.threads = threads;
    w.nonce = crypto::Bytes(12, 4);
    // Seal with a KEK made the way a permissive writer would, bypassing the accepted ranges.
    crypto::SecretBytes kek =
        w.kdf == "argon2id" || !w.kdf.empty()
            ? crypto::SecretBytes(crypto::Bytes(32, 9))
            : *crypto::pbkdf2Sha256(crypto::view("secret"), w.salt, uint32_t(std::max<int64_t>(1, iterations)), 32);
    w.key = *crypto::aesGcmSeal(kek, w.nonce, dekOf(7), crypto::view("movo:wrap:" + std::string(purpose)));
    return w;
}

struct tempDir {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("zarn-format-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    tempDir() { std::filesystem::create_directories(p); }
    ~tempDir() { std::filesystem::remove_all(p); }
};

}  // namespace

TEST(VaultFile, VersionOutsideOneToFiveIsRefused) {
    for (int v : {6, 0, -1, 42}) {
        auto f = parseVaultFile(R"({"version":)" + std::to_string(v) + R"(,"nonce":"","ciphertext":""})");
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().msg, "this vault was made by a newer version of Zarn (format " + std::to_string(v) + ")");
        EXPECT_TRUE(isNewerFormat(f.error()));
    }
}

TEST(VaultFile, DamagedTextGivesTheParserMessage) {
    for (const char* text : {"", "{", "[1,2]", R"({"version":"4"})", R"({"version":4,"nonce":"!!!!"})",
                             R"({"version":4,"master":{"threads":300}})", R"({"version":4,"master":[]})"}) {
        auto f = parseVaultFile(text);
        ASSERT_FALSE(f) << text;
        EXPECT_EQ(f.error().msg.rfind("vault file is damaged: ", 0), 0u) << f.error().msg;
    }
}

TEST(VaultFile, MissingFileGivesTheReadError) {
    tempDir d;
    auto f = readVaultFile((d.p / "nothing.json").string());
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().msg.find("vault file is damaged"), std::string::npos);
}

TEST(VaultFile, SerialisesInKeyOrderLeavingOutEmptyKeys) {
    vaultFile f;
    f.version = 4;
    wrappedKey m;
    m.kdf = "argon2id";
    m.salt = {1, 2, 3};
    m.iterations = 3;
    m.memoryKiB = 65536;
    m.threads = 4;
    m.nonce = {4};
    m.key = {5, 6};
    f.master = m;
    wrappedKey r;
    r.salt = {7};
    r.iterations = 100000;
    r.nonce = {8};
    r.key = {9};
    f.recovery = r;
    f.nonce = {10, 11};
    f.ciphertext = {12, 13, 14};
    EXPECT_EQ(
        serializeVaultFile(f),
        R"({"version":4,"master":{"kdf":"argon2id","salt":"AQID","iterations":3,"memoryKiB":65536,"threads":4,)"
        R"("nonce":"BA==","key":"BQY="},"recovery":{"salt":"Bw==","iterations":100000,"nonce":"CA==","key":"CQ=="},)"
        R"("nonce":"Cgs=","ciphertext":"DA0O"})");
    auto back = parseVaultFile(serializeVaultFile(f));
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(serializeVaultFile(*back), serializeVaultFile(f));

    vaultFile one;
    one.version = 1;
    one.kdf = "pbkdf2";
    one.iterations = 200000;
    one.salt = {1};
    EXPECT_EQ(serializeVaultFile(one),
              R"({"version":1,"kdf":"pbkdf2","iterations":200000,"salt":"AQ==","nonce":"","ciphertext":""})");
}

TEST(WrappedKey, UnsupportedSettingsGiveNoKey) {
    struct {
        const char* what;
        wrappedKey w;
    } cases[] = {
        {"argon2id with 4096 KiB", handMadeKey("argon2id", 3, 4096, 4, "master")},
        {"argon2id with 17 lanes", handMadeKey("argon2id", 3, 65536, 17, "master")},
        {"argon2id with 21 passes", handMadeKey("argon2id", 21, 65536, 4, "master")},
        {"scrypt", handMadeKey("scrypt", 100000, 0, 0, "recovery")},
        {"zero iterations", handMadeKey("", 0, 0, 0, "recovery")},
        {"PBKDF2 with 9,999 iterations", handMadeKey("", 9999, 0, 0, "recovery")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(unwrap(c.w, "secret", c.w.kdf == "argon2id" ? "master" : "recovery"));
    }
    auto err = cases[0].w.deriveKEK("secret");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().msg, "unsupported key settings");

    wrappedKey shortSalt = handMadeKey("", 10000, 0, 0, "recovery");
    shortSalt.salt.resize(7);
    EXPECT_FALSE(shortSalt.deriveKEK("secret"));
}

TEST(WrappedKey, PbkdfWithTenThousandIterationsOpens) {
    auto dek = unwrap(handMadeKey("", 10000, 0, 0, "recovery"), "secret", "recovery");
    ASSERT_TRUE(dek);
    EXPECT_EQ(crypto::Bytes(dek->begin(), dek->end()), dekOf(7));
}

TEST(WrappedKey, MasterWrapUsesArgon2idAndOpensOnlyWithItsSecretAndPurpose) {
    auto w = wrap(dekOf(1), "correct horse", kdfIters, "master");
    ASSERT_TRUE(w) << w.error().msg;
    EXPECT_EQ(w->kdf, "argon2id");
    EXPECT_EQ(w->iterations, 3);
    EXPECT_EQ(w->memoryKiB, 65536u);
    EXPECT_EQ(w->threads, 4);
    EXPECT_EQ(w->salt.size(), 16u);
    EXPECT_EQ(w->nonce.size(), 12u);
    EXPECT_EQ(w->key.size(), 48u);
    auto dek = unwrap(*w, "correct horse", "master");
    ASSERT_TRUE(dek);
    EXPECT_EQ(crypto::Bytes(dek->begin(), dek->end()), dekOf(1));
    EXPECT_FALSE(unwrap(*w, "correct horse!", "master"));
    EXPECT_FALSE(unwrap(std::nullopt, "correct horse", "master"));
}

TEST(WrappedKey, RecoveryWrapUsesPbkdf2AndTheGivenCount) {
    testseam::useCheapKdf(false);
    auto w = wrap(dekOf(2), "ABC", recoveryIters, "recovery");
    ASSERT_TRUE(w) << w.error().msg;
    EXPECT_EQ(w->kdf, "");
    EXPECT_EQ(w->iterations, 100000);
    EXPECT_EQ(w->memoryKiB, 0u);
    EXPECT_EQ(w->threads, 0);
    EXPECT_TRUE(unwrap(*w, "ABC", "recovery"));
    EXPECT_FALSE(unwrap(*w, "ABC", "master"));  // the purpose is bound into the wrapping
    auto damaged = *w;
    damaged.key[0] ^= 1;
    EXPECT_FALSE(unwrap(damaged, "ABC", "recovery"));
}

TEST(WrappedKey, TestSeamLowersTheCostWithinAcceptedRanges) {
    testseam::useCheapKdf(true);
    auto m = wrap(dekOf(3), "pw", kdfIters, "master");
    auto r = wrap(dekOf(3), "code", recoveryIters, "recovery");
    testseam::useCheapKdf(false);
    ASSERT_TRUE(m && r);
    EXPECT_EQ(m->iterations, 1);
    EXPECT_EQ(m->memoryKiB, 8192u);
    EXPECT_EQ(m->threads, 1);
    EXPECT_EQ(r->iterations, 10000);
    EXPECT_TRUE(unwrap(*m, "pw", "master"));
    EXPECT_TRUE(unwrap(*r, "code", "recovery"));
}

TEST(RecoveryCode, ShapeAlphabetAndSpread) {
    const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::set<char> seen;
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        auto code = newRecoveryCode();
        ASSERT_TRUE(code);
        ASSERT_EQ(code->size(), 35u);
        for (size_t k = 0; k < code->size(); ++k) {
            if (k % 6 == 5) {
                EXPECT_EQ((*code)[k], '-');
            } else {
                EXPECT_NE(alphabet.find((*code)[k]), std::string::npos) << *code;
                seen.insert((*code)[k]);
            }
        }
        EXPECT_EQ(normalizeCode(*code).size(), 30u);
        codes.insert(*code);
    }
    EXPECT_EQ(codes.size(), 200u);
    EXPECT_EQ(seen.size(), 32u);  // 6,000 draws reach every symbol
}

TEST(RecoveryCode, NormalisingForgivesCaseSeparatorsAndLookAlikes) {
    const std::string want = "0123456789ABCDEFGHJKMNPQRSTVWX";
    for (const char* typed : {"01234-56789-ABCDE-FGHJK-MNPQR-STVWX", "  01234-56789-abcde-fghjk-mnpqr-stvwx\t",
                              "0123456789ABCDEFGHJKMNPQRSTVWX", "O1234 56789 ABCDE FGHJK MNPQR STVWX",
                              "0I234-56789-ABCDE-FGHJK-MNPQR-STVWX", "0l234-56789-ABCDE-FGHJK-MNPQR-STVWX",
                              "\u00a001234-56789-ABCDE-FGHJK-MNPQR-STVWX\u202f\u3000",  // pasted with no-break spaces
                              "01234\u00a056789\u2009ABCDE FGHJK\u2003MNPQR\tSTVWX"}) {
        EXPECT_EQ(normalizeCode(typed), want) << typed;
    }
    EXPECT_EQ(normalizeCode("u-o"), "U0");                       // "U" stays as typed
    EXPECT_EQ(normalizeCode("\u200b1\u00e9"), "\u200b1\u00e9");  // other characters stay, so the code fails
}

namespace {

// A file whose payload is `text` sealed under `dek` with the AAD of `version`.
vaultFile sealedFile(const crypto::Bytes& dek, const std::string& text, int64_t version = vaultVersion) {
    vaultFile f;
    f.version = version;
    f.nonce = crypto::Bytes(12, 3);
    f.ciphertext = crypto::aesGcmSeal(dek, f.nonce, crypto::view(text), crypto::view(payloadAAD(version))).value();
    return f;
}

}  // namespace

TEST(Payload, RecordsTrashIconsDeletionsAndKeysAreRead) {
    const std::string text =
        R"({"items":{"b":{"type":"login","password":"p2","id":"i2","stamp":"s2"},"a":{"type":"note"}},)"
        R"("trash":[{"id":"0123456789ab","name":"old","entry":{"password":"x"},"deletedAt":"2026-01-01 00:00:00"}],)"
        R"("icons":{"example.com":{"png":"iVBORw==","checked":"2026-01-02 03:04:05"}},)"
        R"("deleted":[{"id":"i9","stamp":"s9","was":"s8"}],"keys":{"stamp":"k1","mac":"AAEC"},"future":[1]})";
    auto dek = dekOf(5);
    vaultFile f = sealedFile(dek, text);
    auto back = openPayload(dek, f, payloadAAD(5));
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items.at("b").password, "p2");
    EXPECT_EQ(back->items.at("b").id, "i2");
    EXPECT_EQ(back->items.at("b").stamp, "s2");
    ASSERT_EQ(back->trash.size(), 1u);
    EXPECT_EQ(back->trash[0].entry.password, "x");
    EXPECT_EQ(back->icons.at("example.com").png, (crypto::Bytes{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(back->deleted, (std::vector<tombstone>{{"i9", "s9", "s8"}}));
    ASSERT_TRUE(back->keys);
    EXPECT_EQ(back->keys->stamp, "k1");
    EXPECT_EQ(back->keys->mac, (crypto::Bytes{0, 1, 2}));

    EXPECT_FALSE(openPayload(dek, f, payloadAAD(3)));
    EXPECT_FALSE(openPayload(dekOf(6), f, payloadAAD(5)));
    EXPECT_FALSE(isPayloadDamage(openPayload(dekOf(6), f, payloadAAD(5)).error())) << "another key: not damage";
    auto broken = openPayload(dek, sealedFile(dek, "{\"items\":"), payloadAAD(5));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(isPayloadDamage(broken.error())) << broken.error().msg;
}

TEST(Payload, FormatTwoHoldsTheItemsAlone) {
    auto dek = dekOf(5);
    auto back = openPayload(dek, sealedFile(dek, R"({"x":{"type":"note"}})", 2), payloadAAD(2));
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(back->items.size(), 1u);
    EXPECT_TRUE(back->trash.empty());
    EXPECT_TRUE(back->icons.empty());
}

TEST(Payload, WrittenFileReadsBackFromDisk) {
    tempDir d;
    vaultFile f = sealedFile(dekOf(5), R"({"items":{"n":{}}})");
    f.recovery = handMadeKey("", 10000, 0, 0, "recovery");
    auto path = (d.p / "vault.json").string();
    std::ofstream(path, std::ios::binary) << serializeVaultFile(f);
    auto back = readVaultFile(path);
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(serializeVaultFile(*back), serializeVaultFile(f));
    EXPECT_TRUE(openPayload(dekOf(5), *back, payloadAAD(5)));
}

TEST(VaultFile, ReadsAnyLayoutOfTheSameDocument) {
    // What another writer may produce: keys in another order, white space, escapes, unknown keys.
    const char* text =
        "\xEF\xBB\xBF { \"ciphertext\" : \"DA0\\u004f\", \"future\": {\"a\": [1, 2.5e3, null, true]},\n"
        "  \"nonce\":\"Cgs=\", \"master\": {\"key\":\"BQY=\",\"nonce\":\"BA==\",\"threads\":4,\"memoryKiB\":65536,"
        "\"iterations\":3,\"salt\":\"A\\/ID\",\"kdf\":\"argon2id\"}, \"version\": 4 }\n";
    auto f = parseVaultFile(text);
    ASSERT_TRUE(f) << f.error().msg;
    EXPECT_EQ(serializeVaultFile(*f),
              R"({"version":4,"master":{"kdf":"argon2id","salt":"A/ID","iterations":3,"memoryKiB":65536,"threads":4,)"
              R"("nonce":"BA==","key":"BQY="},"nonce":"Cgs=","ciphertext":"DA0O"})");
    for (const char* bad : {R"({"version":4} x)", R"({"version":4.0})", R"({"version":18446744073709551615})",
                            R"({"version":4,"master":{"memoryKiB":-1}})", R"({"version":4,"salt":"A/I"})"}) {
        auto g = parseVaultFile(bad);
        ASSERT_FALSE(g) << bad;
        EXPECT_EQ(g.error().msg.rfind("vault file is damaged: ", 0), 0u) << g.error().msg;
    }
}
