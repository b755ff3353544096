// AES-GCM, SHA, HMAC and PBKDF2 through Windows CNG (bcrypt); every call's status is checked.
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "crypto/crypto.h"

namespace zarn::crypto {
namespace {

constexpr NTSTATUS statusAuthTagMismatch = NTSTATUS(0xC000A002L);

bool ok(NTSTATUS s) { return s >= 0; }

// Algorithm providers are opened once and shared: CNG allows concurrent use of one provider.
struct provider {
    BCRYPT_ALG_HANDLE h = nullptr;
    provider(LPCWSTR alg, ULONG flags) {
        if (!ok(BCryptOpenAlgorithmProvider(&h, alg, nullptr, flags))) h = nullptr;
    }
    provider(const provider&) = delete;
    provider& operator=(const provider&) = delete;
    ~provider() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};

BCRYPT_ALG_HANDLE aesGcm() {
    static provider p(BCRYPT_AES_ALGORITHM, 0);
    static const bool gcm = p.h &&
                            ok(BCryptSetProperty(p.h, BCRYPT_CHAINING_MODE,
                                                 reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                                 ULONG(sizeof(BCRYPT_CHAIN_MODE_GCM)), 0));
    return gcm ? p.h : nullptr;
}

BCRYPT_ALG_HANDLE hashAlg(Hash h, bool forHmac) {
    static provider plain[3] = {{BCRYPT_SHA1_ALGORITHM, 0}, {BCRYPT_SHA256_ALGORITHM, 0}, {BCRYPT_SHA512_ALGORITHM, 0}};
    static provider keyed[3] = {{BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG},
                                {BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG},
                                {BCRYPT_SHA512_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG}};
    int i = h == Hash::sha1 ? 0 : h == Hash::sha256 ? 1 : 2;
    return forHmac ? keyed[i].h : plain[i].h;
}

struct keyHandle {
    BCRYPT_KEY_HANDLE h = nullptr;
    ~keyHandle() {
        if (h) BCryptDestroyKey(h);
    }
};

struct hashHandle {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~hashHandle() {
        if (h) BCryptDestroyHash(h);
    }
};

PUCHAR in(ByteView b) { return const_cast<PUCHAR>(b.data()); }

bool fitsUlong(size_t n) { return n <= size_t(ULONG_MAX); }

Status checkGcmArgs(ByteView key, ByteView nonce, size_t textLen, size_t aadLen) {
    if (key.size() != gcmKeyLen) return fail("AES-256-GCM needs a 32-byte key");
    if (nonce.size() != gcmNonceLen) return fail("AES-256-GCM needs a 12-byte nonce");
    if (!fitsUlong(textLen) || !fitsUlong(aadLen)) return fail("AES-256-GCM input too large");
    return {};
}

Result<Bytes> hashWith(BCRYPT_ALG_HANDLE alg, Hash h, ByteView key, ByteView data) {
    if (!alg) return fail("hash unavailable");
    if (!fitsUlong(key.size()) || !fitsUlong(data.size())) return fail("hash input too large");
    hashHandle hh;
    Bytes out(digestLen(h));
    if (!ok(BCryptCreateHash(alg, &hh.h, nullptr, 0, key.empty() ? nullptr : in(key), ULONG(key.size()), 0)) ||
        (!data.empty() && !ok(BCryptHashData(hh.h, in(data), ULONG(data.size()), 0))) ||
        !ok(BCryptFinishHash(hh.h, out.data(), ULONG(out.size()), 0)))
        return fail("hash failed");
    return out;
}

}  // namespace

Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    if (auto c = checkGcmArgs(key, nonce, plaintext.size(), aad.size()); !c) return std::unexpected(c.error());
    BCRYPT_ALG_HANDLE alg = aesGcm();
    if (!alg) return fail("AES-GCM unavailable");
    keyHandle k;
    if (!ok(BCryptGenerateSymmetricKey(alg, &k.h, nullptr, 0, in(key), ULONG(key.size()), 0)))
        return fail("AES-GCM key setup failed");
    Bytes out(plaintext.size() + gcmTagLen);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = in(nonce);
    info.cbNonce = ULONG(nonce.size());
    info.pbAuthData = aad.empty() ? nullptr : in(aad);
    info.cbAuthData = ULONG(aad.size());
    info.pbTag = out.data() + plaintext.size();
    info.cbTag = ULONG(gcmTagLen);
    ULONG written = 0;
    if (!ok(BCryptEncrypt(k.h, plaintext.empty() ? nullptr : in(plaintext), ULONG(plaintext.size()), &info, nullptr, 0,
                          plaintext.empty() ? nullptr : out.data(), ULONG(plaintext.size()), &written, 0)) ||
        written != plaintext.size())
        return fail("AES-GCM seal failed");
    return out;
}

Result<SecretBytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    if (sealed.size() < gcmTagLen) return fail("message authentication failed");
    size_t textLen = sealed.size() - gcmTagLen;
    if (auto c = checkGcmArgs(key, nonce, textLen, aad.size()); !c) return std::unexpected(c.error());
    BCRYPT_ALG_HANDLE alg = aesGcm();
    if (!alg) return fail("AES-GCM unavailable");
    keyHandle k;
    if (!ok(BCryptGenerateSymmetricKey(alg, &k.h, nullptr, 0, in(key), ULONG(key.size()), 0)))
        return fail("AES-GCM key setup failed");
    uint8_t tag[gcmTagLen];
    std::memcpy(tag, sealed.data() + textLen, gcmTagLen);
    SecretBytes out(textLen);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = in(nonce);
    info.cbNonce = ULONG(nonce.size());
    info.pbAuthData = aad.empty() ? nullptr : in(aad);
    info.cbAuthData = ULONG(aad.size());
    info.pbTag = tag;
    info.cbTag = ULONG(gcmTagLen);
    ULONG written = 0;
    NTSTATUS s = BCryptDecrypt(k.h, textLen ? in(sealed) : nullptr, ULONG(textLen), &info, nullptr, 0,
                               textLen ? out.data() : nullptr, ULONG(textLen), &written, 0);
    if (s == statusAuthTagMismatch) return fail("message authentication failed");
    if (!ok(s) || written != textLen) return fail("AES-GCM open failed");
    return out;
}

Result<Bytes> digest(Hash h, ByteView data) { return hashWith(hashAlg(h, false), h, {}, data); }

Result<SecretBytes> hmac(Hash h, ByteView key, ByteView data) {
    auto mac = hashWith(hashAlg(h, true), h, key, data);
    if (!mac) return std::unexpected(mac.error());
    SecretBytes out(*mac);
    wipe(*mac);
    return out;
}

Result<SecretBytes> pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations, size_t len) {
    if (iterations < 1 || len < 1) return fail("PBKDF2: bad parameters");
    if (!fitsUlong(password.size()) || !fitsUlong(salt.size()) || !fitsUlong(len))
        return fail("PBKDF2: input too large");
    BCRYPT_ALG_HANDLE alg = hashAlg(Hash::sha256, true);
    if (!alg) return fail("PBKDF2 unavailable");
    SecretBytes out(len);
    if (!ok(BCryptDeriveKeyPBKDF2(alg, password.empty() ? nullptr : in(password), ULONG(password.size()),
                                  salt.empty() ? nullptr : in(salt), ULONG(salt.size()), iterations, out.data(),
                                  ULONG(len), 0)))
        return fail("PBKDF2 failed");
    return out;
}

}  // namespace zarn::crypto
