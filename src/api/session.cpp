/*
 * Moves the vault between locked and open and reports on that state to the page. Unlock and
 * recover open the file and pass the result to install(), which retires any vault already in use;
 * create puts its new vault in place itself. Lock goes through lockWith(), and ping syncs the open
 * vault and hands over the notices gathered since the last one. Wrong secrets cost time: a growing
 * wait for unlock and recover, a fixed second where the vault is already open. The handlers take
 * no lock and work on fields that `mu` guards.
 */
#include "api/session.h"

#include <algorithm>

#include "api/hello.h"
#include "api/lifecycle.h"
#include "desktop/desktop.h"
#include "api/settings_api.h"
#include "util/utf8.h"
#include "util/version.h"
#include "vault/backups.h"
#include "vault/placement.h"
#include "vault/sync.h"
#include "vault/vault.h"

namespace zarn {

ojson statusView(server& s) {
    ojson prefs = prefsView(s);
    // Copied out before `prefs` is moved into the answer, so both places show the same value from
    // one check.
    ojson portable = prefs["portable"];
    std::string missing;
    bool moved = !pointedVault(&missing).empty();
    objectBuilder out(22);
    out.add("exists", vaultExists(s))
        .add("unlocked", bool(s.v))
        .add("path", s.path)
        .add("prefs", std::move(prefs))
        .add("native", true)
        .add("tray", s.trayOK)
        .add("hotkeyOK", s.hotkeyOK)
        .add("lastBackup", s.st.LastBackup)
        .add("backupsDir", backupsDir(s.path))
        .add("autoBackups", countAutoBackups(s.path))
        .add("autoLockMinutes", s.st.AutoLockMin)
        .add("helloAvailable", s.helloAvail)
        .add("helloReady", helloReady(s))
        .add("missingVault", std::move(missing))
        .add("movedVault", moved)
        .add("portable", std::move(portable))
        .add("packaged", desktop::packaged())
        .add("version", kVersion);
    // Known only from the open vault, so the key is absent while locked rather than false.
    if (s.v) out.add("hasRecovery", s.v->HasRecovery());
    return out.take();
}

void slowDown(server& s) {
    s.fails++;
    // The first failure waits 500 ms, the third 1500 ms, and from the tenth on it stays at 5000
    // ms. install() sets the count back to zero.
    auto wait = std::min(std::chrono::milliseconds(500) * s.fails, std::chrono::milliseconds(5000));
    s.clock->sleep(wait);
}

namespace {

// Counts code points, not bytes: eight two-byte letters count as 8, not 16. The upper limit,
// maxSecretBytes, is compared with the byte size instead. The refusals name 8 characters in their
// text, so they have to change along with minMasterLen.
bool tooShort(std::string_view password) { return codePoints(password) < size_t(minMasterLen); }

// A wrong secret that is not a throttled guess still costs a second.
void pause(server& s) { s.clock->sleep(std::chrono::seconds(1)); }

// Puts a newly opened vault in use in place of any open one, without a lock event.
void install(server& s, std::shared_ptr<Vault> v) {
    // Must run before the assignment below, or it would lock the vault that was just opened. It
    // also drops a pending restore.
    lockWith(s, "replaced");
    s.v = std::move(v);
    s.fails = 0;
    s.lastActive = s.now();
    rememberForHello(s);
}

}  // namespace

syncResult syncOpenVault(server& s) {
    if (!s.v) return {};
    return syncCheck(*s.v, s.now(), s.lastConflictScan);
}

Result<ojson> statusEndpoint(server& s, const NoRequest&) { return statusView(s); }

Result<ojson> lockEndpoint(server& s, const NoRequest&) {
    lockWith(s, "manual");
    return ojson::object();
}

Result<ojson> pingEndpoint(server& s, const NoRequest&) {
    // A ping counts even while locked: it renews lastPing and takes back an earlier goodbye before
    // the vault is looked at. It leaves lastActive alone.
    s.lastPing = s.now();
    s.byeAt = {};
    if (!s.v) return ojson{{"unlocked", false}};
    syncResult sync = syncOpenVault(s);
    // What saves took in since the last ping counts as well as what this ping took in.
    std::string notice = s.v->notice;
    // With 2 changes from this sync and 3 noted by saves, the page gets 5. The stored notice and
    // count are then cleared, so the next ping doesn't report them again.
    int changed = sync.Changed + s.v->noticeChanges;
    s.v->notice.clear();
    s.v->noticeChanges = 0;
    // The space goes in only between two notices, so a single one is passed on without padding.
    if (!sync.Notice.empty()) notice += (notice.empty() ? "" : " ") + sync.Notice;
    notice = std::string(trimSpace(notice));
    return ojson{{"unlocked", true}, {"synced", changed}, {"notice", notice}};
}

Result<ojson> createEndpoint(server& s, const PasswordReq& r) {
    // Checked first, so an existing vault file is refused before anything is written.
    if (vaultExists(s)) return refuse(ErrKind::invalid, "A vault already exists");
    if (tooShort(r.password)) return refuse(ErrKind::invalid, "Use at least 8 characters");
    if (r.password.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    auto made = createVault(s.path, r.password);
    if (!made) return failWrap("could not create vault: ", made.error());
    s.v = made->vault;
    s.lastActive = s.now();
    rememberForHello(s);
    return ojson{{"recoveryCode", made->code}};
}

Result<ojson> unlockEndpoint(server& s, const PasswordReq& r) {
    if (!vaultExists(s)) return refuse(ErrKind::invalid, "There is no vault here to unlock.");
    auto opened = openVault(s.path, r.password);
    if (!opened) {
        // Only a wrong password counts as a guess. Other failures go back at once and leave the
        // count as it was.
        if (opened.error().is(ErrKind::wrongPassword)) {
            slowDown(s);
            return refuse(ErrKind::denied, "Wrong master password");
        }
        return std::unexpected(opened.error());
    }
    auto& v = *opened;
    // The copy has to come before Save(), which writes the upgraded vault over the old file.
    if (v->migrated) {
        (void)backupCopy(s.path, "before-upgrade-", s.clock->wall());
        // install() has not run yet, so on a failed save only the newly opened vault is locked and
        // s.v stays as it was.
        if (auto saved = v->Save(); !saved) {
            v->Lock();
            return failWrap("could not upgrade vault: ", saved.error());
        }
    }
    install(s, v);
    autoBackup(s.path, s.clock->wall());
    return ojson{{"hasRecovery", s.v->HasRecovery()}};
}

Result<ojson> recoverEndpoint(server& s, const RecoverReq& r) {
    if (!vaultExists(s)) return refuse(ErrKind::invalid, "There is no vault here to unlock.");
    if (tooShort(r.newPassword))
        return refuse(ErrKind::invalid, "Use at least 8 characters for the new master password");
    (void)backupCopy(s.path, "before-recovery-", s.clock->wall());
    auto opened = recoverVault(s.path, r.code, r.newPassword);
    if (!opened) {
        // A wrong code shares the failure count with wrong passwords, so switching between unlock
        // and recover doesn't shorten the wait.
        if (opened.error().is(ErrKind::wrongRecovery)) {
            slowDown(s);
            return refuse(ErrKind::denied, "That recovery code doesn't match this vault. Check for typos.");
        }
        // No code could match here, so this is not treated as a guess and has no delay.
        if (opened.error().is(ErrKind::noRecovery))
            return refuse(
                ErrKind::invalid,
                "This vault doesn't have a recovery kit yet, so it can only be opened with the master password.");
        return std::unexpected(opened.error());
    }
    install(s, opened->vault);
    return ojson{{"recoveryCode", opened->code}};
}

Result<ojson> changeMasterEndpoint(server& s, Vault& v, const ChangeMasterReq& r) {
    // An open vault is not enough: the current password is asked for again, and checked before the
    // new one is looked at.
    if (!v.CheckMaster(r.current)) {
        pause(s);
        return refuse(ErrKind::denied, "Current master password is wrong");
    }
    if (tooShort(r.newPassword)) return refuse(ErrKind::invalid, "Use at least 8 characters");
    if (r.newPassword.size() > maxSecretBytes) return std::unexpected(errPasswordTooLong);
    if (auto done = v.ChangePassword(r.newPassword); !done) return failWrap("could not save: ", done.error());
    return ojson::object();
}

Result<ojson> newRecoveryEndpoint(server& s, Vault& v, const PasswordReq& r) {
    // The same proof as for changing the password, since a recovery code opens the vault without
    // it.
    if (!v.CheckMaster(r.password)) {
        pause(s);
        return refuse(ErrKind::denied, "That isn't your master password");
    }
    auto code = v.NewRecoveryCode();
    if (!code) return failWrap("could not save: ", code.error());
    return ojson{{"recoveryCode", *code}};
}

}  // namespace zarn
