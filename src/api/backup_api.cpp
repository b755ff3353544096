/*
 * Answers the requests that copy, restore, merge, move or switch the vault file, most of them
 * through a native file dialog. Those endpoints check the state under `mu`, release it while the
 * dialog is open, then take it again and look at the state afresh where they go on to use the
 * vault. Restoring takes two requests: the first leaves the picked path in `s.pendingRestore`, the
 * second opens it with its password. Moving and switching also store a pointer to the new place,
 * and change `s.path` only once that has worked.
 */
#include "api/backup_api.h"

#include <filesystem>

#include "api/hello.h"
#include "api/lifecycle.h"
#include "api/session.h"
#include "desktop/files.h"
#include "desktop/host_os.h"
#include "desktop/shell.h"
#include "util/localtime.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/backups.h"
#include "vault/placement.h"
#include "vault/vault.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// Closing a dialog is an ordinary answer, not an error.
ojson cancelled() { return ojson{{"cancelled", true}}; }

// The error code overload doesn't throw; a path whose status can't be read counts as absent.
bool fileExists(const std::string& p) {
    std::error_code ec;
    return fs::exists(pathOf(p), ec);
}

std::string todayText(server& s) { return fileTimeText(s.clock->wall()).substr(0, 10); }

// Shows a dialog with `mu` released; the caller must not hold it.
Result<desktop::fileChoice> ask(const desktop::dialogSpec& spec) {
    // Only a dialog that couldn't be shown is an error here. One the user closed comes back with
    // `chosen` false, which each caller has to test before using the path.
    auto r = desktop::fileDialog(spec);
    if (!r) return failWrap("couldn't show the file dialog: ", r.error());
    return r;
}

// Writes this PC's settings beside a vault that has none yet; a failure is ignored.
void settingsBeside(const server& s, const std::string& vault) {
    // Settings already in that folder are left as they are.
    if (!fileExists(settingsPath(vault))) (void)writeFileAtomic(settingsPath(vault), settingsText(s.st));
}

}  // namespace

// Copies the vault file as it stands on disk and notes the time in the settings. The first check
// spares the user a dialog that could lead nowhere.
Result<ojson> backupSaveEndpoint(server& s, const NoRequest&) {
    {
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    }
    std::string today;
    {
        std::lock_guard l(s.mu);
        today = todayText(s);
    }
    auto choice = ask({true, "Save a backup of your Zarn vault", "Zarn backup " + today + ".zarn",
                       "Zarn backup (*.zarn)", "*.zarn", "zarn"});
    if (!choice) return std::unexpected(choice.error());
    if (!choice->chosen) return cancelled();
    std::lock_guard l(s.mu);
    // The vault may have been locked while the dialog was open. This also counts the user's choice
    // as activity.
    if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    if (auto c = copyFile(s.path, choice->path); !c) return failWrap("could not save the backup: ", c.error());
    std::string at = rfc3339Local(s.clock->wall());
    (void)updateSettings(s.st, s.path, [&](settings& st) { st.LastBackup = at; });
    return ojson{{"path", choice->path}, {"lastBackup", s.st.LastBackup}};
}

// Allowed when the vault is unlocked or when there is no vault file yet, as on a new PC. A locked
// vault that exists has to be unlocked first.
Result<ojson> restorePickEndpoint(server& s, const NoRequest&) {
    {
        std::lock_guard l(s.mu);
        if (!s.v && vaultExists(s)) return std::unexpected(errLocked);
    }
    auto choice = ask({false, "Choose a Zarn backup to restore", "", "Zarn backups (*.zarn;*.movo;*.json)",
                       "*.zarn;*.movo;*.json", ""});
    if (!choice) return std::unexpected(choice.error());
    if (!choice->chosen) return cancelled();
    // Needs no password: it only shows that the file reads as a vault file. A refused file leaves
    // an earlier pick in place.
    if (auto f = readVaultFile(choice->path); !f)
        return refuse(ErrKind::invalid, "That file isn't a Zarn backup: " + f.error().msg);
    std::lock_guard l(s.mu);
    s.pendingRestore = choice->path;
    return ojson{{"name", utf8Of(pathOf(choice->path).filename())}};
}

// Takes in a vault file the user picked (a conflict copy, an "unreadable-" copy, an old backup).
Result<ojson> mergeFileEndpoint(server& s, const NoRequest&) {
    {
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    }
    auto choice = ask({false, "Merge a vault file", "", "Zarn vault files (*.json)", "*.json", ""});
    if (!choice) return std::unexpected(choice.error());
    if (!choice->chosen) return cancelled();
    std::lock_guard l(s.mu);
    // Fetched only now, because a pointer taken before the dialog could be stale after a lock in
    // the meantime.
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto merged = (*v)->mergeFile(choice->path);
    if (!merged) return std::unexpected(merged.error());
    return ojson{{"changed", merged->Changed}, {"notice", merged->Notice}};
}

// Takes no lock itself, unlike the endpoints that show a dialog. The backup is opened and saved
// over the current path before the running vault is touched, so a wrong password or a failed save
// leaves that one in use.
Result<ojson> restoreEndpoint(server& s, const RestoreReq& r) {
    bool exists = vaultExists(s);
    if (!s.v && exists) return std::unexpected(errLocked);
    if (s.pendingRestore.empty()) return refuse(ErrKind::invalid, "Choose a backup file first");
    auto opened = openVault(s.pendingRestore, r.password);
    if (!opened) {
        if (opened.error().is(ErrKind::wrongPassword)) {
            // The pick is kept, so the user can try another password without choosing the file
            // again.
            slowDown(s);
            return refuse(ErrKind::denied, "That isn't the master password this backup was made with");
        }
        return std::unexpected(opened.error());
    }
    auto v = *opened;
    if (exists) (void)backupCopy(s.path, "before-restore-", s.clock->wall());
    // The backup replaces what the file holds now instead of being merged with it.
    v->path = s.path;
    // With no file at that path, an empty stamp stands in.
    v->stamp = stampOf(s.path).value_or(fileStamp{});
    if (auto saved = v->Save(); !saved) {
        v->Lock();
        return failWrap("could not restore: ", saved.error());
    }
    // Must come before the assignment below, or it would lock the vault just restored.
    lockWith(s, "replaced");
    s.v = v;
    s.fails = 0;
    s.lastActive = s.now();
    // A pick serves one successful restore; the next needs a new choice.
    s.pendingRestore.clear();
    rememberForHello(s);
    return ojson{{"count", s.v->Entries.size()}, {"hasRecovery", s.v->HasRecovery()}};
}

Result<ojson> openBackupsEndpoint(server& s, Vault&, const NoRequest&) {
    // Made first, so there is a folder to open even before the first backup.
    if (auto d = ensureBackupsDir(s.path); !d) return std::unexpected(d.error());
    if (auto o = desktop::openFolder(backupsDir(s.path)); !o) return std::unexpected(o.error());
    return ojson::object();
}

// Any `op` other than "share" is taken as the emergency kit. The text comes with the request, so
// the vault isn't consulted again after the dialog.
Result<ojson> saveTextEndpoint(server& s, const SaveTextReq& r) {
    {
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    }
    bool share = r.op == "share";
    // Limits in bytes: 2 MiB for a share, 64 KiB for the kit.
    if (r.text.size() > (share ? 2097152u : 65536u)) return refuse(ErrKind::invalid, "Too long");
    std::string content;
    desktop::dialogSpec spec;
    if (share) {
        content = r.text;
        spec = {true,
                "Save the share file",
                shareFileName(r.fileName),
                "Zarn share file (*.zarnshare)",
                "*.zarnshare",
                "zarnshare"};
    } else {
        // Leaves room for one added carriage return per sixteen bytes: 1,600 bytes get 1,700,
        // enough for 100 line breaks. Within that the text stays in one buffer, the one wiped
        // after the write.
        content.reserve(r.text.size() + r.text.size() / 16);
        for (char c : r.text) c == '\n' ? content += "\r\n" : content += c;
        spec = {true, "Save your Zarn emergency kit", "Zarn emergency kit.txt", "Text file (*.txt)", "*.txt", "txt"};
    }
    auto choice = ask(spec);
    if (!choice) return std::unexpected(choice.error());
    if (!choice->chosen) return cancelled();
    auto w = writeFileDirect(choice->path, content);
    // Comes before the result is looked at, so a failed write wipes the text too.
    crypto::wipe(content);
    if (!w) return failWrap("could not save: ", w.error());
    return ojson{{"path", choice->path}};
}

// Saves the open vault at the new place, points to it, and only then deals with the old file.
// Until the pointer is stored, each failure puts `vault.path` back.
Result<ojson> vaultMoveEndpoint(server& s, const NoRequest&) {
    {
        std::lock_guard l(s.mu);
        if (auto v = unlocked(s); !v) return std::unexpected(v.error());
    }
    if (portableMode())
        return refuse(ErrKind::invalid,
                      "In portable mode the vault stays next to Zarn.exe. Move the whole folder instead.");
    auto choice = ask({true, "Move your Zarn vault (for example into your OneDrive folder)", "vault.json",
                       "Zarn vault (*.json)", "*.json", "json"});
    if (!choice) return std::unexpected(choice.error());
    if (!choice->chosen) return cancelled();
    std::lock_guard l(s.mu);
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    Vault& vault = **v;
    const std::string target = choice->path;
    // Must precede the next check, which would find the current vault itself and refuse.
    if (samePath(target, s.path)) return ojson{{"path", s.path}};
    if (fileExists(target))
        return refuse(
            ErrKind::invalid,
            "There's already a vault there. To use that one, choose \u201cUse a vault from another folder\u201d.");
    const std::string old = s.path;
    vault.path = target;
    if (auto saved = vault.Save(); !saved) {
        vault.path = old;
        return failWrap("couldn't save the vault there: ", saved.error());
    }
    if (auto p = setPointer(target); !p) {
        std::error_code ec;
        // Without the pointer the new file would be a stray second vault, so it is taken away
        // again.
        fs::remove(pathOf(target), ec);
        vault.path = old;
        return failWrap("couldn't remember the new place: ", p.error());
    }
    settingsBeside(s, target);
    s.path = target;
    // The old file is removed only once a copy of it exists; if copying fails it stays where it
    // was.
    if (backupCopy(old, "before-move-", s.clock->wall())) {
        std::error_code ec;
        fs::remove(pathOf(old), ec);
    }
    return ojson{{"path", target}};
}

Result<ojson> vaultUseEndpoint(server& s, const VaultUseReq& r) {
    {
        std::lock_guard l(s.mu);
        std::string missing;
        (void)pointedVault(&missing);
        // A locked vault normally blocks the switch, but not when `pointedVault` has filled in
        // `missing`.
        if (!s.v && vaultExists(s) && missing.empty()) return std::unexpected(errLocked);
    }
    if (portableMode()) return refuse(ErrKind::invalid, "In portable mode the vault stays next to Zarn.exe.");
    std::string chosen;
    // With `on` set, the usual place is taken without a dialog.
    if (r.on) {
        chosen = defaultVaultPath();
        if (!fileExists(chosen)) return refuse(ErrKind::invalid, "There's no vault in the usual place on this PC.");
    } else {
        auto choice = ask({false, "Choose your Zarn vault (vault.json)", "", "Zarn vault (*.json)", "*.json", ""});
        if (!choice) return std::unexpected(choice.error());
        if (!choice->chosen) return cancelled();
        chosen = choice->path;
    }
    auto f = readVaultFile(chosen);
    // Stricter than the restore pick: version 1 files and files without `master` are refused.
    if (!f || f->version <= 1 || !f->master) return refuse(ErrKind::invalid, "That file isn't a Zarn vault.");
    std::lock_guard l(s.mu);
    if (samePath(chosen, s.path)) return ojson{{"path", s.path}};
    // Stored before anything is locked, so a failure leaves the current vault open.
    if (auto p = setPointer(chosen); !p) return failWrap("couldn't remember the new place: ", p.error());
    // The chosen vault isn't opened here; it still has to be unlocked with its own password.
    lockWith(s, "replaced");
    forgetHello(s);
    s.path = chosen;
    if (!fileExists(settingsPath(chosen))) {
        settingsBeside(s, chosen);
    } else {
        // The folder's own settings win over those in memory, apart from the two below. Nothing
        // here writes the result back.
        settings next = loadSettings(chosen);
        // Browser fill and Windows Hello belong to this PC, not to the vault's folder.
        next.BrowserFill = s.st.BrowserFill;
        next.HelloUnlock = s.st.HelloUnlock;
        s.st = std::move(next);
    }
    return ojson{{"path", chosen}};
}

// Turns a wished name into one Windows accepts: "Bank: shared.zarnshare" loses its ending, the
// colon becomes a space, and the ending is added again. Removing it first keeps it from appearing
// twice.
std::string shareFileName(const std::string& wished) {
    std::string name = wished;
    if (name.ends_with(".zarnshare")) name.resize(name.size() - 10);
    for (char& c : name) {
        // Compared as unsigned, so the bytes of non-English letters, negative where char is
        // signed, aren't taken for control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    }
    std::string trimmed(trimSpace(name));
    // A name over 120 bytes is replaced, not cut, so no multi-byte character is split.
    if (trimmed.empty() || trimmed.size() > 120) trimmed = "Shared item";
    return trimmed + ".zarnshare";
}

}  // namespace zarn
