#pragma once
// Backups, restoring one, merging a vault file in, saving text files the page prepared, and moving
// or choosing the vault.
#include <string>
#include "api/frame.h"

namespace zarn {

// The ones that show a file dialog take `mu` themselves and never hold it while the dialog is open.

// "backup-save": a copy of the vault file where the user chooses.
Result<ojson> backupSaveEndpoint(server& s, const NoRequest& r);
// "restore-pick": the backup "restore" will open, when it is a vault file.
Result<ojson> restorePickEndpoint(server& s, const NoRequest& r);
// "merge-file": takes in a vault file the user picks.
Result<ojson> mergeFileEndpoint(server& s, const NoRequest& r);

// "restore": opens the picked backup with its master password and puts it in place of the vault.
struct RestoreReq {
    std::string password;
    static constexpr auto keys() { return std::tuple{key("password", &RestoreReq::password)}; }
};
Result<ojson> restoreEndpoint(server& s, const RestoreReq& r);

// "open-backups": shows the backups folder.
Result<ojson> openBackupsEndpoint(server& s, Vault& v, const NoRequest& r);

// "save-text": a share file (op "share") or the emergency kit, where the user chooses.
struct SaveTextReq {
    std::string op;
    std::string text;
    std::string fileName;
    static constexpr auto keys() {
        return std::tuple{key("op", &SaveTextReq::op), key("text", &SaveTextReq::text),
                          key("fileName", &SaveTextReq::fileName)};
    }
};
Result<ojson> saveTextEndpoint(server& s, const SaveTextReq& r);

// "vault-move": saves the vault where the user chooses and uses it from there.
Result<ojson> vaultMoveEndpoint(server& s, const NoRequest& r);

// "vault-use": uses another vault file, the one in the usual place when `on`.
struct VaultUseReq {
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("on", &VaultUseReq::on)}; }
};
Result<ojson> vaultUseEndpoint(server& s, const VaultUseReq& r);

// A share file's default name from the page's wish: no path or reserved characters, at most
// 120 bytes, "Shared item" when nothing is left; with ".zarnshare".
std::string shareFileName(const std::string& wished);

}  // namespace zarn
