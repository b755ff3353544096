#pragma once
// The open vault in memory and the operations that create, open, recover, rekey and save it.
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/crypto.h"
#include "items/item.h"
#include "util/error.h"
#include "util/localtime.h"
#include "vault/edit.h"
#include "vault/merge.h"
#include "vault/vault_format.h"

namespace zarn {

inline constexpr int64_t minMasterLen = 8;
// Far above any real master password or recovery code: a longer one is refused before any key
// derivation, which would otherwise hold the vault's lock for as long as the text is long.
inline constexpr size_t maxSecretBytes = 1024;
inline constexpr int trashDays = 30;

inline const Error errWrongPassword{"wrong master password", ErrKind::wrongPassword};
inline const Error errWrongRecovery{"that recovery code doesn't match this vault", ErrKind::wrongRecovery};
inline const Error errNoRecovery{"this vault has no recovery kit", ErrKind::noRecovery};
inline const Error errDamaged{"vault file is damaged or was tampered with", ErrKind::damaged};
inline const Error errPasswordTooLong{"That is too long to be a master password.", ErrKind::invalid};
inline const Error errCodeTooLong{"That is too long to be a recovery code.", ErrKind::invalid};
inline const Error errNewerVault{"This vault was saved by a newer Zarn on another PC. Update Zarn to keep editing.",
                                 ErrKind::newerVault};

// Size and modification time of the vault file when this vault last read or wrote it.
struct fileStamp {
    int64_t size = 0;
    std::filesystem::file_time_type mod{};
    bool operator==(const fileStamp&) const = default;
};
// The file's stamp, or nothing when its metadata cannot be read (for example, no such file).
std::optional<fileStamp> stampOf(const std::string& path);

// SHA-256 of an item's stored JSON, the bytes written inside the vault payload.
using itemDigest = std::array<uint8_t, 32>;
itemDigest entrySum(const Entry& e);

// What a merge with the disk took in: the number of item changes and a text for the user.
struct syncResult {
    int Changed = 0;
    std::string Notice;
};

// A record at the last sync point: the digest of its stored text and its stamp.
struct baseRecord {
    itemDigest sum{};
    std::string stamp;
    bool operator==(const baseRecord&) const = default;
};

// A stamp or id that a save gave a record, taken back when the save fails.
struct stampUndo {
    std::string id, oldID, stamp, oldStamp;
};

class Vault {
public:
    std::string path;                          // the file it was opened from and is saved to
    crypto::SecretBytes dek;                   // the data key; wiped by Lock
    wrappedKey master;                         // the DEK under the master password
    std::optional<wrappedKey> recovery;        // the DEK under the recovery code, if the vault has a kit
    bool migrated = false;                     // the file on disk is older than this format: rewrite it
    std::map<std::string, Entry> Entries;      // items by name
    std::vector<Trashed> Trash;                // newest first
    std::map<std::string, siteIcon> Icons;     // cached site icons by host
    std::vector<tombstone> Deleted;            // items deleted for good, by id
    fileStamp stamp;                           // the file as last read or written here
    std::map<std::string, baseRecord> base;    // each record by item id, as last written or merged
    std::string keysStamp;                     // when the key copies last changed
    stampClock clock;                          // stamps for this session's edits
    std::string notice;                        // what a sync during a save has to tell the user
    int noticeChanges = 0;                     // the item changes that notice reports
    bool readOnly = false;                     // the file on disk is of a newer format: never overwrite it
    bool waitingForDisk = false;               // the file was unreadable; our last save is in pendingPath()
    std::optional<fileStamp> unreadableStamp;  // the unreadable file as first seen so, and since when
    int64_t unreadableSince = 0;
    std::optional<fileStamp> deadStamp;           // a file unreadable and unchanged for a minute: damaged
    std::filesystem::file_time_type folderMod{};  // the vault's folder when conflict copies were last looked for

    Vault() = default;
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // Whether `password` is the master password: a full key derivation, then a comparison that
    // does not stop early. Changes nothing.
    bool CheckMaster(std::string_view password) const;
    // Rewraps the DEK under a new master password and saves; on failure the old copy stays.
    Status ChangePassword(std::string_view password);
    // A new recovery code (display form), the DEK rewrapped under it and saved; on failure the
    // old copy stays.
    Result<std::string> NewRecoveryCode();
    // Takes in what another PC wrote, then encrypts everything and replaces the file atomically.
    Status Save();
    // A change to record what it alters, then commit (save) or put back.
    vaultEdit edit() { return vaultEdit(*this); }
    // Wipes the DEK and drops the items; the vault is unusable afterwards.
    void Lock();
    const crypto::SecretBytes& DEK() const { return dek; }
    bool HasRecovery() const { return recovery.has_value(); }

    // Drops trash entries deleted more than `trashDays` calendar days ago; keeps unreadable times.
    void purgeTrash();
    // Records a sync point: the digest and stamp of every record, and the file's stamp.
    void setBase();
    // Gives every record changed since the sync point a new stamp (and an id when it has none),
    // and a tombstone to every id that vanished. With `payload`, writes the records as well.
    void stampChanges(std::vector<stampUndo>& undo, crypto::SecretString* payload,
                      std::map<std::string, baseRecord>* digests);
    // Where a save goes while the vault file cannot be read: beside it, as a copy the next merge
    // takes in.
    std::string pendingPath() const;
    // True when the file's metadata can be read and differs from `stamp`.
    bool diskChanged() const;
    // Merges the file on disk when its stamp changed: item changes taken in and a notice. With
    // `writeBack`, writes the result when we hold something the file lacks.
    Result<syncResult> syncDisk(bool writeBack = false);
    // Merges another copy's records and key copies into ours; the notice's sentences.
    mergeCounts takeIn(const vaultFile& file, payloadRecords& data, std::string& notes);
    // Merges and sets aside the sync app's conflict copies beside the vault file.
    Result<syncResult> mergeConflicts();
    // Merges a vault file the user picked (a conflict copy, an "unreadable-" copy, an old backup)
    // and saves; the file itself is left where it is. Fails when it is not a copy of this vault.
    Result<syncResult> mergeFile(const std::string& file);

private:
    crypto::SecretString payloadBuf;  // the plaintext of the last save, wiped; kept for its capacity
    void revertStamps(const std::vector<stampUndo>& undo, const std::vector<tombstone>& deletedBefore);
};

// A vault together with the recovery code (display form) made for it.
struct vaultWithCode {
    std::shared_ptr<Vault> vault;
    std::string code;
};

// A new vault at `path` with a new DEK, a recovery code and a first save.
Result<vaultWithCode> createVault(const std::string& path, std::string_view password);
// Opens the file with the master password; errWrongPassword for a wrong one. A PBKDF2 master copy
// is rewrapped with Argon2id and the vault marked `migrated`.
Result<std::shared_ptr<Vault>> openVault(const std::string& path, std::string_view password);
// Opens a parsed file of format 2 to 4 with its DEK; errDamaged when the payload does not open.
Result<std::shared_ptr<Vault>> openWithDEK(const std::string& path, const vaultFile& f, crypto::ByteView dek);
// Opens the file at `path` with its DEK; a format-1 file gives errWrongPassword.
Result<std::shared_ptr<Vault>> openVaultDEK(const std::string& path, crypto::ByteView dek);
// A format-1 file opened with its password, moved to a new DEK: migrated, without a recovery
// copy and without a sync point.
Result<std::shared_ptr<Vault>> openV1(const std::string& path, const vaultFile& f, std::string_view password);
// Opens the file with its recovery code, sets a new master password and a new recovery code,
// and saves. errNoRecovery, errWrongRecovery, errDamaged or another error.
Result<vaultWithCode> recoverVault(const std::string& path, std::string_view code, std::string_view newPassword);


}  // namespace zarn
