// AES-GCM, SHA, HMAC and PBKDF2 through OpenSSL 3's EVP interface; every call's result is checked.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

#include "crypto/crypto.h"

namespace zarn::crypto {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const EVP_MD* mdOf(Hash h) {
    switch (h) {
        case Hash::sha1: return EVP_sha1();
        case Hash::sha256: return EVP_sha256();
        case Hash::sha512: return EVP_sha512();
    }
    return nullptr;
}

const char* mdName(Hash h) {
    switch (h) {
        case Hash::sha1: return "SHA1";
        case Hash::sha256: return "SHA256";
        case Hash::sha512: return "SHA512";
    }
    return "";
}

bool fitsInt(size_t n) { return n <= size_t(INT_MAX); }

Status checkGcmArgs(ByteView key, ByteView nonce, size_t textLen, size_t aadLen) {
    if (key.size() != gcmKeyLen) return fail("AES-256-GCM needs a 32-byte key");
    if (nonce.size() != gcmNonceLen) return fail("AES-256-GCM needs a 12-byte nonce");
    if (!fitsInt(textLen) || !fitsInt(aadLen)) return fail("AES-256-GCM input too large");
    return {};
}

}  // namespace

Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    if (auto ok = checkGcmArgs(key, nonce, plaintext.size(), aad.size()); !ok) return std::unexpected(ok.error());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("AES-GCM: out of memory");
    Bytes out(plaintext.size() + gcmTagLen);
    int len = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1) ||
        (!plaintext.empty() &&
         EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), int(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(gcmTagLen), out.data() + plaintext.size()) != 1)
        return fail("AES-GCM seal failed");
    return out;
}

Result<SecretBytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    if (sealed.size() < gcmTagLen) return fail("message authentication failed");
    size_t textLen = sealed.size() - gcmTagLen;
    if (auto ok = checkGcmArgs(key, nonce, textLen, aad.size()); !ok) return std::unexpected(ok.error());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("AES-GCM: out of memory");
    SecretBytes out(textLen);
    uint8_t tag[gcmTagLen];
    std::memcpy(tag, sealed.data() + textLen, gcmTagLen);
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1) ||
        (textLen && EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), int(textLen)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(gcmTagLen), tag) != 1)
        return fail("AES-GCM open failed");
    // Final checks the tag; on failure the unauthenticated plaintext is wiped by `out` going away.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + textLen, &len) != 1) return fail("message authentication failed");
    return out;
}

Result<Bytes> digest(Hash h, ByteView data) {
    Bytes out(digestLen(h));
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, mdOf(h), nullptr) != 1 || len != out.size())
        return fail("digest failed");
    return out;
}

Result<SecretBytes> hmac(Hash h, ByteView key, ByteView data) {
    std::unique_ptr<EVP_MAC, CtxFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return fail("HMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, CtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return fail("HMAC: out of memory");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(mdName(h)), 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL refuses a null key pointer even for an empty key.
    static const uint8_t none = 0;
    SecretBytes out(digestLen(h));
    size_t len = 0;
    if (EVP_MAC_init(ctx.get(), key.empty() ? &none : key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != out.size())
        return fail("HMAC failed");
    return out;
}

Result<SecretBytes> pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations, size_t len) {
    if (iterations < 1 || len < 1) return fail("PBKDF2: bad parameters");
    if (!fitsInt(password.size()) || !fitsInt(salt.size()) || !fitsInt(len) || iterations > uint32_t(INT_MAX))
        return fail("PBKDF2: input too large");
    SecretBytes out(len);
    static const char none = 0;
    const char* pw = password.empty() ? &none : reinterpret_cast<const char*>(password.data());
    static const uint8_t noSalt = 0;
    if (PKCS5_PBKDF2_HMAC(pw, int(password.size()), salt.empty() ? &noSalt : salt.data(), int(salt.size()),
                          int(iterations), EVP_sha256(), int(len), out.data()) != 1)
        return fail("PBKDF2 failed");
    return out;
}

}  // namespace zarn::crypto
