// Vault files of every format built from the documented layout with independent primitives
// (Debian's libargon2 and OpenSSL used directly) open through Zarn's code, and a file Zarn writes
// opens with those primitives.
#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <fstream>

#include "vault/vault.h"
#include "vault/vault_format.h"

using namespace zarn;
using nlohmann::ordered_json;
using bytes = std::vector<uint8_t>;

namespace {

bytes textBytes(std::string_view s) { return bytes(s.begin(), s.end()); }

std::string b64(const bytes& b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), int(b.size()));
    out.resize(size_t(n));
    return out;
}

bytes unb64(const std::string& s) {
    bytes out(s.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
    EXPECT_GE(n, 0);
    size_t pad = s.size() >= 2 && s[s.size() - 1] == '=' ? (s[s.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(size_t(n) - pad);
    return out;
}

bytes rnd(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed * 31 + i * 17);
    return b;
}

bytes seal(const bytes& key, const bytes& nonce, const bytes& plain, const bytes& aad) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    bytes out(plain.size() + 16);
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())), 1);
    EXPECT_EQ(EVP_EncryptUpdate(c, out.data(), &len, plain.data(), int(plain.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(c, out.data() + plain.size(), &len), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size()), 1);
    EVP_CIPHER_CTX_free(c);
    return out;
}

std::optional<bytes> open(const bytes& key, const bytes& nonce, const bytes& sealed, const bytes& aad) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    size_t n = sealed.size() - 16;
    bytes out(n), tag(sealed.end() - 16, sealed.end());
    int len = 0;
    bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_DecryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
              EVP_DecryptUpdate(c, out.data(), &len, sealed.data(), int(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c, out.data() + n, &len) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return std::nullopt;
    return out;
}

bytes pbkdf2(const std::string& secret, const bytes& salt, int iterations) {
    bytes out(32);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), salt.data(), int(salt.size()), iterations,
                                EVP_sha256(), 32, out.data()),
              1);
    return out;
}

bytes argon(const std::string& secret, const bytes& salt, uint32_t t, uint32_t m, uint32_t p) {
    bytes out(32);
    EXPECT_EQ(argon2id_hash_raw(t, m, p, secret.data(), secret.size(), salt.data(), salt.size(), out.data(), 32),
              ARGON2_OK);
    return out;
}

std::vector<std::string> keysOf(const ordered_json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

struct tempFile {
    std::string path =
        (std::filesystem::temp_directory_path() /
         ("zarn-interop-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json"))
            .string();
    ~tempFile() { std::filesystem::remove(path); }
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
};

const std::string password = "correct horse battery";
const std::string displayedCode = "K7Q2M-9XW4T-0ABCD-EFGHJ-1MNPQ-RSTVZ";
const std::string typedCode = " k7q2m 9xw4t oabcd efghj lmnpq rstvz ";  // as a user might type it

}  // namespace

TEST(VaultInterop, FilesOfEveryFormatOpen) {
    const ordered_json items = {{"alpha", {{"type", "login"}, {"password", "one"}}}, {"beta", {{"type", "note"}}}};
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        ordered_json file = ordered_json::object();
        file["version"] = version;
        bytes payloadKey, dek = rnd(32, uint8_t(version));
        bytes aad;
        if (version == 1) {
            bytes salt = rnd(16, 40);
            file["kdf"] = "pbkdf2-sha256";
            file["iterations"] = 20000;
            file["salt"] = b64(salt);
            payloadKey = pbkdf2(password, salt, 20000);
            aad = textBytes("olmar:v1:");
            aad.insert(aad.end(), salt.begin(), salt.end());
        } else {
            bytes mSalt = rnd(16, 50), mNonce = rnd(12, 51), rSalt = rnd(16, 52), rNonce = rnd(12, 53);
            bytes kek = argon(password, mSalt, 1, 8192, 2);
            file["master"] = {{"kdf", "argon2id"},
                              {"salt", b64(mSalt)},
                              {"iterations", 1},
                              {"memoryKiB", 8192},
                              {"threads", 2},
                              {"nonce", b64(mNonce)},
                              {"key", b64(seal(kek, mNonce, dek, textBytes("movo:wrap:master")))}};
            bytes rKek = pbkdf2("K7Q2M9XW4T0ABCDEFGHJ1MNPQRSTVZ", rSalt, 10000);
            file["recovery"] = {{"salt", b64(rSalt)},
                                {"iterations", 10000},
                                {"nonce", b64(rNonce)},
                                {"key", b64(seal(rKek, rNonce, dek, textBytes("movo:wrap:recovery")))}};
            payloadKey = dek;
            aad = textBytes("movo:v" + std::to_string(version));
        }
        ordered_json payload = items;
        if (version >= 3)
            payload = {{"items", items},
                       {"trash", {{{"name", "gone"}}}},
                       {"icons", {{"example.com", {{"png", b64(textBytes("PNG"))}, {"checked", "2026-01-01"}}}}}};
        bytes nonce = rnd(12, 60);
        file["nonce"] = b64(nonce);
        file["ciphertext"] = b64(seal(payloadKey, nonce, textBytes(payload.dump()), aad));

        tempFile tf;
        tf.write(file.dump());
        auto f = readVaultFile(tf.path);
        ASSERT_TRUE(f) << f.error().msg;
        crypto::SecretBytes key;
        std::string fileAAD;
        if (version == 1) {
            auto k = formatOneKey(password, *f);
            ASSERT_TRUE(k) << k.error().msg;
            key = std::move(*k);
            fileAAD = formatOneAAD(*f);
        } else {
            auto viaMaster = unwrap(f->master, password, "master");
            auto viaCode = unwrap(f->recovery, normalizeCode(typedCode), "recovery");
            ASSERT_TRUE(viaMaster && viaCode);
            EXPECT_EQ(bytes(viaMaster->begin(), viaMaster->end()), dek);
            EXPECT_EQ(*viaCode, *viaMaster);
            EXPECT_FALSE(unwrap(f->master, password + "x", "master"));
            key = std::move(*viaMaster);
            fileAAD = payloadAAD(f->version);
        }
        auto data = openPayload(key, *f, fileAAD);
        ASSERT_TRUE(data) << data.error().msg;
        ASSERT_EQ(data->items.size(), 2u);
        EXPECT_EQ(data->items.at("alpha").password, "one");
        EXPECT_EQ(data->trash.size(), version >= 3 ? 1u : 0u);
        EXPECT_EQ(data->icons.size(), version >= 3 ? 1u : 0u);
        if (version >= 3) {
            EXPECT_EQ(data->icons.at("example.com").png, textBytes("PNG"));
        }
    }
}

TEST(VaultInterop, FileWrittenByZarnOpensWithIndependentPrimitives) {
    tempFile tf;
    std::filesystem::remove(tf.path);
    auto made = createVault(tf.path, password);
    ASSERT_TRUE(made) << made.error().msg;
    Vault& v = *made->vault;
    auto code = std::optional<std::string>(made->code);
    bytes dek(v.DEK().begin(), v.DEK().end());
    v.Entries["zulu"].type = "note";
    v.Entries["zulu"].notes = "last";
    v.Entries["Alpha"].type = "login";
    v.Entries["Alpha"].password = "p";
    v.Trash.push_back(Trashed{"0123456789ab", "old", {}, "2026-02-03 04:05:06"});
    v.Icons["b.example"] = siteIcon{{}, "2026-02-03 04:05:06"};
    v.Icons["a.example"] = siteIcon{textBytes("PNG"), "2026-02-03 04:05:06"};
    ASSERT_TRUE(v.Save());
    std::ifstream in(tf.path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};


    ordered_json file = ordered_json::parse(text);
    EXPECT_EQ(text, file.dump());  // compact, no line end
    EXPECT_EQ(keysOf(file), (std::vector<std::string>{"version", "master", "recovery", "nonce", "ciphertext"}));
    EXPECT_EQ(file["version"], 5);
    const auto& m = file["master"];
    EXPECT_EQ(keysOf(m),
              (std::vector<std::string>{"kdf", "salt", "iterations", "memoryKiB", "threads", "nonce", "key"}));
    EXPECT_EQ(keysOf(file["recovery"]), (std::vector<std::string>{"salt", "iterations", "nonce", "key"}));
    EXPECT_EQ(m["kdf"], "argon2id");

    bytes kek = argon(password, unb64(m["salt"]), m["iterations"], m["memoryKiB"], m["threads"]);
    auto viaMaster = open(kek, unb64(m["nonce"]), unb64(m["key"]), textBytes("movo:wrap:master"));
    ASSERT_TRUE(viaMaster);
    EXPECT_EQ(*viaMaster, dek);

    const auto& r = file["recovery"];
    std::string normalised;
    for (char c : *code)
        if (c != '-') normalised += c;
    bytes rKek = pbkdf2(normalised, unb64(r["salt"]), r["iterations"]);
    auto viaCode = open(rKek, unb64(r["nonce"]), unb64(r["key"]), textBytes("movo:wrap:recovery"));
    ASSERT_TRUE(viaCode);
    EXPECT_EQ(*viaCode, dek);

    auto plain = open(dek, unb64(file["nonce"]), unb64(file["ciphertext"]), textBytes("movo:v5"));
    ASSERT_TRUE(plain);
    ordered_json payload = ordered_json::parse(std::string(plain->begin(), plain->end()));
    EXPECT_EQ(keysOf(payload), (std::vector<std::string>{"items", "trash", "icons", "keys"}));
    EXPECT_EQ(keysOf(payload["items"]), (std::vector<std::string>{"Alpha", "zulu"}));
    EXPECT_EQ(payload["items"]["Alpha"]["password"], "p");
    EXPECT_EQ(payload["items"]["zulu"]["notes"], "last");
    EXPECT_EQ(payload["items"]["zulu"]["id"].get<std::string>().size(), 32u);
    EXPECT_EQ(payload["trash"][0]["name"], "old");
    EXPECT_EQ(payload["icons"]["a.example"]["png"], "UE5H");
    EXPECT_EQ(keysOf(payload["icons"]["b.example"]), (std::vector<std::string>{"checked"}));
    // The key copies are bound to the vault: HMAC-SHA256 under the DEK, checked here with OpenSSL.
    std::string macText = "zarn-keys\n" + file["master"].dump() + "\n" + file["recovery"].dump() + "\n" +
                          payload["keys"]["stamp"].get<std::string>();
    bytes mac(32);
    unsigned int macLen = 0;
    ASSERT_TRUE(HMAC(EVP_sha256(), dek.data(), int(dek.size()), reinterpret_cast<const uint8_t*>(macText.data()),
                     macText.size(), mac.data(), &macLen));
    EXPECT_EQ(b64(mac), payload["keys"]["mac"]);
}
