#pragma once
// The one door to the platform's cryptography: OpenSSL in the Linux build, CNG on Windows.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"
#include "util/error.h"

namespace zarn::crypto {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView view(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Fills `out` from the operating system's cryptographic random source.
Status randomBytes(std::span<uint8_t> out);

// Overwrites memory with zeros in a way the compiler may not drop.
void wipe(void* p, size_t n);
inline void wipe(Bytes& b) { wipe(b.data(), b.size()); }
inline void wipe(std::string& s) { wipe(s.data(), s.size()); }

// AES-256-GCM with the standard 12-byte nonce and 16-byte tag.
inline constexpr size_t gcmKeyLen = 32;
inline constexpr size_t gcmNonceLen = 12;
inline constexpr size_t gcmTagLen = 16;

// Returns the ciphertext with the tag appended.
Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
// `sealed` is ciphertext followed by the tag; a wrong key, nonce, tag or AAD fails with
// "message authentication failed".
Result<SecretBytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad);

// An AES-256-GCM cipher bound to one key, which it keeps (and wipes) itself.
class gcmCipher {
public:
    explicit gcmCipher(ByteView key) : key_(key) {}
    Result<Bytes> Seal(ByteView nonce, ByteView plaintext, ByteView aad) const {
        return aesGcmSeal(key_, nonce, plaintext, aad);
    }
    Result<SecretBytes> Open(ByteView nonce, ByteView sealed, ByteView aad) const {
        return aesGcmOpen(key_, nonce, sealed, aad);
    }

private:
    SecretBytes key_;
};

// Fails unless the key is 32 bytes.
inline Result<gcmCipher> newGCM(ByteView key) {
    if (key.size() != gcmKeyLen) return fail("AES-256-GCM needs a 32-byte key");
    return gcmCipher(key);
}

enum class Hash { sha1, sha256, sha512 };
size_t digestLen(Hash h);

Result<Bytes> digest(Hash h, ByteView data);
inline Result<Bytes> sha1(ByteView data) { return digest(Hash::sha1, data); }
inline Result<Bytes> sha256(ByteView data) { return digest(Hash::sha256, data); }
inline Result<Bytes> sha512(ByteView data) { return digest(Hash::sha512, data); }

// HMAC with the given hash; the MAC is returned as a secret since callers often derive keys from it.
Result<SecretBytes> hmac(Hash h, ByteView key, ByteView data);

// PBKDF2 with HMAC-SHA256; iterations must be at least 1 and `len` at least 1.
Result<SecretBytes> pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations, size_t len);

}  // namespace zarn::crypto
