#pragma once
// The vault file: its JSON layout in all four format versions, the encrypted payload, the data
// key (DEK) wrapped under keys derived from the master password and the recovery code.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/crypto.h"
#include "items/item.h"
#include "util/error.h"

namespace zarn {

inline constexpr int64_t vaultVersion = 5;
inline constexpr int64_t kdfIters = 600000;       // handed to wrap for "master"; Argon2id takes its place
inline constexpr int64_t recoveryIters = 100000;  // PBKDF2 count of the recovery copy

// One wrapped copy of the DEK.
struct wrappedKey {
    std::string kdf;  // "argon2id", or empty for PBKDF2-HMAC-SHA256
    crypto::Bytes salt;
    int64_t iterations = 0;
    uint32_t memoryKiB = 0;
    uint8_t threads = 0;
    crypto::Bytes nonce;
    crypto::Bytes key;  // 32 bytes of wrapped DEK and the 16-byte tag

    // The 32-byte key-encryption key, or "unsupported key settings" for parameters outside the
    // accepted ranges.
    Result<crypto::SecretBytes> deriveKEK(std::string_view secret) const;
    bool operator==(const wrappedKey&) const = default;
};

// The document on disk.
struct vaultFile {
    int64_t version = 0;
    std::optional<wrappedKey> master;
    std::optional<wrappedKey> recovery;
    std::string kdf;         // format 1 only
    int64_t iterations = 0;  // format 1 only
    crypto::Bytes salt;      // format 1 only
    crypto::Bytes nonce;
    crypto::Bytes ciphertext;  // payload with its GCM tag appended
};

struct siteIcon {
    crypto::Bytes png;
    std::string checked;
};

// The record of an item deleted for good: its id, the stamp of the deletion, and the stamp of the
// last version of the item the deleting PC had seen (a later edit elsewhere outlives it).
struct tombstone {
    std::string id;
    std::string stamp;
    std::string was;
    bool operator==(const tombstone&) const = default;
};

// The key copies' version: when they last changed, and a MAC under the DEK over them and that
// stamp, so a damaged or forged copy from another PC is never taken in.
struct keyBlock {
    std::string stamp;
    crypto::Bytes mac;
    bool operator==(const keyBlock&) const = default;
};

// The decrypted payload read into records: what opening a vault and reading the disk's copy use.
struct payloadRecords {
    std::map<std::string, Entry> items;
    std::vector<Trashed> trash;
    std::map<std::string, siteIcon> icons;
    std::vector<tombstone> deleted;
    std::optional<keyBlock> keys;
};

// "movo:v" and the version: the payload's associated data in formats 2 to 4.
std::string payloadAAD(int64_t version);

// Format 1 had no data key: the payload key is PBKDF2-HMAC-SHA256 of the master password with the
// file's "salt" and "iterations" (1 to 10,000,000), and its AAD is "olmar:v1:" and the raw salt.
Result<crypto::SecretBytes> formatOneKey(std::string_view password, const vaultFile& f);
std::string formatOneAAD(const vaultFile& f);

// A new wrapped copy of `dek` under `secret`. Purpose "master" uses Argon2id with the master
// parameters (the count is not used); "recovery" uses PBKDF2 with `iterations`.
Result<wrappedKey> wrap(crypto::ByteView dek, std::string_view secret, int64_t iterations, std::string_view purpose);

// The DEK, or nullopt when no DEK can be had: no record, a wrong secret, a damaged record or
// unsupported settings all look the same.
std::optional<crypto::SecretBytes> unwrap(const std::optional<wrappedKey>& w, std::string_view secret,
                                          std::string_view purpose);

// A fresh 150-bit code in its display form, six groups of five joined by "-".
Result<std::string> newRecoveryCode();
// The form of a typed code that is fed to the key derivation.
std::string normalizeCode(std::string_view typed);

// Parses the file's text; errors are "vault file is damaged: ..." and the newer-version message.
Result<vaultFile> parseVaultFile(std::string_view text);
// Reads and parses the file at `path` (UTF-8); a read error is returned as it is.
Result<vaultFile> readVaultFile(const std::string& path);
// Compact JSON in the file's key order, optional keys left out when empty.
std::string serializeVaultFile(const vaultFile& f);

// Opens the payload with the DEK and `aad` and reads it straight into records. A payload that
// does not open or is not JSON gives "payload is damaged: ..."; a record of the wrong shape
// "vault file is damaged: ...". Nothing of the plaintext outlives the call unwiped.
Result<payloadRecords> openPayload(crypto::ByteView dek, const vaultFile& f, std::string_view aad);
// Whether an error of openPayload is a record of the wrong shape (as opposed to no payload at all).
bool isRecordDamage(const Error& e);
// Whether an error of openPayload means the payload opened with the key but is not a readable
// vault (broken JSON or records), as opposed to a payload that does not open with this key.
bool isPayloadDamage(const Error& e);
// Whether an error of readVaultFile means the file is of a newer format than this build reads.
bool isNewerFormat(const Error& e);
// The canonical text of a key copy, as the key MAC covers it.
std::string wrappedKeyText(const wrappedKey& w);
}  // namespace zarn
