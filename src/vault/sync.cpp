#include "vault/sync.h"

#include <algorithm>
#include <regex>
#include <thread>

#include "desktop/files.h"
#include "util/hex.h"
#include "util/localtime.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/backups.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr int64_t deadAfterMs = 60000;  // a sync app does not leave a file half-written this long

std::function<void(std::chrono::milliseconds)>& retryWait() {
    static std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    return wait;
}

// Another copy of the vault: nothing when it is a format-1 file, an error when it cannot be read
// or is damaged, and `foreign` set when it belongs to another vault.
struct diskCopy {
    vaultFile file;
    payloadRecords data;
    bool formatOne = false;
    bool foreign = false;
};

bool sameSalt(const std::optional<wrappedKey>& a, const std::optional<wrappedKey>& b) {
    return a && b && !a->salt.empty() && a->salt == b->salt;
}

Result<diskCopy> readCopy(const Vault& v, const std::string& path) {
    diskCopy c;
    auto f = readVaultFile(path);
    if (!f) return std::unexpected(f.error());
    c.file = std::move(*f);
    if (c.file.version == 1) {
        c.formatOne = true;
        return c;
    }
    auto data = openPayload(v.dek, c.file, payloadAAD(c.file.version));
    if (!data && isPayloadDamage(data.error())) return std::unexpected(data.error());
    if (!data) {
        // Our own key copies around a payload that does not open: damage, not another vault.
        if (sameSalt(c.file.master, v.master) || sameSalt(c.file.recovery, v.recovery))
            return fail("payload is damaged");
        c.foreign = true;
        return c;
    }
    c.data = std::move(*data);
    giveIdentity(c.data);
    return c;
}

// Takes in another copy: our own edits get their stamps before they meet the other PC's, and the
// merged state becomes the new sync point.
mergeCounts mergeCopy(Vault& v, diskCopy& copy, std::string& notes) {
    std::vector<stampUndo> undo;
    std::map<std::string, baseRecord> current;
    v.stampChanges(undo, nullptr, &current);
    v.base = std::move(current);
    mergeCounts c = v.takeIn(copy.file, copy.data, notes);
    v.setBase();
    return c;
}

void appendNotice(std::string& to, const std::string& more) { to = std::string(trimSpace(to + " " + more)); }

std::string repairsText(const std::vector<std::string>& repairs) {
    if (repairs.empty()) return "";
    std::string out = "Repaired names from another PC: ";
    size_t shown = std::min<size_t>(repairs.size(), 3);
    for (size_t i = 0; i < shown; ++i) out += (i ? "; " : "") + repairs[i];
    if (repairs.size() > shown) out += "; and " + std::to_string(repairs.size() - shown) + " more";
    return out + ".";
}

std::string_view asText(const crypto::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string curly(const std::string& s) { return "\u201c" + s + "\u201d"; }

// The vault's folder's modification time: it changes when a sync app adds or renames a file.
std::optional<fs::file_time_type> folderMod(const std::string& vaultPath) {
    fs::path dir = pathOf(vaultPath).parent_path();
    return fileModTime(utf8Of(dir.empty() ? fs::path(".") : dir));
}

}  // namespace

const char* const otherVaultNotice =
    "Your vault file was replaced by a different vault (maybe a backup restored on another PC). Zarn kept yours and "
    "moved the other one to the backups folder.";
const char* const pendingNotice =
    "Your vault file is being written by your sync app, so Zarn saved your change beside it and will merge the two "
    "as soon as the file is complete.";
const char* const damagedNotice =
    "Your vault file couldn't be read (it may be damaged), so Zarn kept a copy of it in the backups folder and saved "
    "your vault over it.";
const char* const keysRejectedNotice =
    "A copy of your vault from another PC had damaged key data, so Zarn kept your current master password and "
    "recovery kit.";
const char* const keysTakenNotice = "Your master password or recovery kit was changed on another PC.";

std::string syncedNotice(const mergeCounts& c) { return "Synced from another PC: " + countsText(c) + "."; }

std::string mergedCopiesNotice(int files, const mergeCounts& c) {
    if (files == 1)
        return "Merged a copy of your vault that your sync app made when two PCs saved at once (" + countsText(c) +
               "). The copy is in the backups folder.";
    return "Merged " + std::to_string(files) +
           " copies of your vault that your sync app made when two PCs saved at once (" + countsText(c) +
           "). The copies are in the backups folder.";
}

namespace testseam {
void setSyncRetryWait(std::function<void(std::chrono::milliseconds)> wait) { retryWait() = std::move(wait); }
}  // namespace testseam

// --- conflict copies -------------------------------------------------------------------------

const std::vector<conflictShape> conflictShapes = {
    {"Syncthing", R"(\.sync-conflict-\d{8}-\d{6}-[a-z0-9]{7})"},
    {"Dropbox", R"( \((.+'s )?conflicted copy( \d{4}-\d{2}-\d{2})?( \(\d+\))?\))"},
    {"Nextcloud or ownCloud", R"( \(conflicted copy( .+)? \d{4}-\d{2}-\d{2} \d{6}\))"},
    {"OneDrive", R"(-[a-z0-9][a-z0-9_-]*)"},
    {"Google Drive", R"( ?\(\d+\))"},
    {"Resilio Sync", R"(\.conflict\d*)"},
    {"Seafile", R"( \(sfconflict .+\))"},
    {"iCloud Drive", R"( \d+)"},
    {"Zarn", R"(\.zarn-unsaved-[0-9a-f]{16})"},
    // Any other copy a person or a tool made beside it, as "vault old.json" or "vault_2.json".
    {"another copy", R"([ (_-].*)"},
};

std::optional<std::string> conflictApp(const std::string& vaultName, const std::string& fileName) {
    std::string own = foldCase(vaultName);
    std::string stem = own.substr(0, std::min(own.size(), own.rfind('.')));
    std::string name = foldCase(fileName);
    if (name == own || !name.ends_with(".json") || !name.starts_with(stem)) return std::nullopt;
    if (name.size() <= stem.size() + 5) return std::nullopt;  // nothing between the stem and ".json"
    std::string between = name.substr(stem.size(), name.size() - stem.size() - 5);
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> out;
        out.reserve(conflictShapes.size());
        for (const auto& s : conflictShapes) out.emplace_back(s.pattern, std::regex::ECMAScript | std::regex::optimize);
        return out;
    }();
    for (size_t i = 0; i < conflictShapes.size(); ++i)
        if (std::regex_match(between, compiled[i])) return conflictShapes[i].app;
    return std::nullopt;
}

std::vector<std::string> conflictCopies(const std::string& vaultPath) {
    fs::path vault = pathOf(vaultPath);
    std::string own = utf8Of(vault.filename());
    std::vector<std::string> out;
    std::error_code ec;
    fs::path dir = vault.parent_path().empty() ? fs::path(".") : vault.parent_path();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        if (conflictApp(own, utf8Of(it->path().filename()))) out.push_back(utf8Of(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// --- merging ---------------------------------------------------------------------------------

mergeCounts Vault::takeIn(const vaultFile& file, payloadRecords& data, std::string& notes) {
    mergeCounts c = mergeCopies(mergeState{Entries, Trash, Deleted, Icons}, data, clock, now());
    if (file.version < vaultVersion) c.differs = true;  // the copy is of an older format: write ours

    // Key copies from another PC are taken only when sound and bound to this vault by the DEK.
    if (data.keys && data.keys->stamp > keysStamp) {
        auto mac = keyMac(dek, file.master.value_or(wrappedKey{}), file.recovery, data.keys->stamp);
        bool sound = file.master && soundKeyCopy(*file.master) && (!file.recovery || soundKeyCopy(*file.recovery)) &&
                     mac && constantTimeEqual(asText(*mac), asText(data.keys->mac));
        if (sound) {
            if (!(*file.master == master) || file.recovery != recovery) appendNotice(notes, keysTakenNotice);
            master = *file.master;
            recovery = file.recovery;
            keysStamp = data.keys->stamp;
        } else {
            appendNotice(notes, keysRejectedNotice);
            c.differs = true;
        }
    } else if (!data.keys || data.keys->stamp != keysStamp) {
        c.differs = true;
    } else if (!(file.master && *file.master == master) || file.recovery != recovery) {
        // The same version of the key copies, but other bytes: damaged on the way. Ours stand.
        appendNotice(notes, keysRejectedNotice);
        c.differs = true;
    }
    appendNotice(notes, repairsText(c.repairs));
    return c;
}

Result<syncResult> Vault::syncDisk(bool writeBack) {
    auto seen = stampOf(path);
    if (!seen || *seen == stamp) return syncResult{};

    auto copy = readCopy(*this, path);
    if (!copy) {
        if (isNewerFormat(copy.error())) {
            bool first = !readOnly;
            readOnly = true;
            return syncResult{0, first ? errNewerVault.msg : ""};
        }
        int64_t wall = clock.wallMs();
        if (unreadableStamp != seen) {
            unreadableStamp = seen;
            unreadableSince = wall;
        } else if (wall - unreadableSince >= deadAfterMs) {
            deadStamp = seen;
        }
        if (writeBack && deadStamp == seen) {
            // A file that will not get better (and maybe our last save waiting beside it): keep it,
            // and write ours.
            if (auto r = Save(); !r) return std::unexpected(r.error());
            return syncResult{0, ""};
        }
        return std::unexpected(copy.error());
    }
    readOnly = false;
    unreadableStamp.reset();
    deadStamp.reset();
    if (copy->formatOne) {
        stamp = *seen;
        return syncResult{};
    }

    if (copy->foreign) {
        auto kept = backupCopy(path, "other-vault-", WallClock::now());
        if (!kept)
            return failWrap("the vault file was replaced by a different vault and couldn't be kept: ", kept.error());
        stamp = stampOf(path).value_or(*seen);
        if (auto r = Save(); !r) return std::unexpected(r.error());
        return syncResult{0, otherVaultNotice};
    }

    std::string notes;
    mergeCounts c = mergeCopy(*this, *copy, notes);
    // The stamp of the content just read: a write that landed while reading is seen next time.
    stamp = *seen;

    syncResult out{c.total(), ""};
    if (c.total() > 0) out.Notice = syncedNotice(c);
    appendNotice(out.Notice, notes);
    if (writeBack && (c.differs || waitingForDisk)) {
        // The file lacks what we hold (a sync app put an older copy over ours): write it back now,
        // so it does not depend on this PC saving again.
        if (auto r = Save(); !r) return std::unexpected(r.error());
    }
    return out;
}

Result<syncResult> Vault::mergeConflicts() {
    auto copies = conflictCopies(path);
    if (copies.empty()) return syncResult{};

    mergeCounts total;
    std::string notes;
    int files = 0;
    for (const auto& copyPath : copies) {
        if (waitingForDisk && copyPath == pendingPath()) continue;  // ours, still waiting for the file
        auto copy = readCopy(*this, copyPath);
        if (!copy || copy->formatOne || copy->foreign) continue;  // not ours to merge: left in place

        mergeCounts c = mergeCopy(*this, *copy, notes);
        stamp = fileStamp{};  // make the save look at the vault file again
        total.added += c.added;
        total.changed += c.changed;
        total.trashed += c.trashed;
        total.restored += c.restored;
        total.removed += c.removed;
        total.repairs.insert(total.repairs.end(), c.repairs.begin(), c.repairs.end());

        if (auto r = Save(); !r) return std::unexpected(r.error());

        std::string name = utf8Of(pathOf(copyPath).filename());
        if (ensureBackupsDir(path)) {
            auto target = pathOf(backupsDir(path)) / pathOf("merged-" + fileTimeText(WallClock::now()) + "-" + name);
            if (copyFile(copyPath, utf8Of(target))) {
                std::error_code ec;
                std::filesystem::remove(pathOf(copyPath), ec);
            }
        }
        ++files;
    }
    if (files == 0) return syncResult{};
    std::string notice = mergedCopiesNotice(files, total);
    appendNotice(notice, notes);
    appendNotice(notice, this->notice);
    this->notice.clear();
    return syncResult{total.total(), notice};
}

Result<syncResult> Vault::mergeFile(const std::string& file) {
    auto copy = readCopy(*this, file);
    if (!copy) {
        if (isNewerFormat(copy.error()))
            return refuse(ErrKind::invalid, "That file was saved by a newer Zarn. Update Zarn to merge it.");
        return refuse(ErrKind::invalid, "That file couldn't be read as a vault: it is damaged or not complete.");
    }
    if (copy->formatOne || copy->foreign) return refuse(ErrKind::invalid, "That file isn't a copy of this vault.");

    std::string notes;
    mergeCounts c = mergeCopy(*this, *copy, notes);
    stamp = fileStamp{};
    if (auto r = Save(); !r) return std::unexpected(r.error());
    std::string notice = "Merged " + curly(utf8Of(pathOf(file).filename())) + ": " + countsText(c) + ".";
    appendNotice(notice, notes);
    appendNotice(notice, this->notice);
    this->notice.clear();
    noticeChanges = 0;
    return syncResult{c.total(), notice};
}

Result<bool> syncBeforeSave(Vault& v) {
    if (!v.diskChanged()) return false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) retryWait()(std::chrono::milliseconds(300));
        if (auto r = v.syncDisk(false)) {
            if (v.readOnly) return std::unexpected(errNewerVault);
            appendNotice(v.notice, r->Notice);
            v.noticeChanges += r->Changed;
            return false;
        }
    }
    auto seen = stampOf(v.path);
    if (v.deadStamp && seen == v.deadStamp) {
        // Unreadable and unchanged for a minute: damaged. Kept before it is replaced.
        if (auto kept = backupCopy(v.path, "unreadable-", WallClock::now()); !kept)
            return failWrap("the vault file couldn't be read and couldn't be kept: ", kept.error());
        if (v.notice.find(damagedNotice) == std::string::npos) appendNotice(v.notice, damagedNotice);
        return false;
    }
    // Most likely a sync app still writing it: our save goes beside it until it can be merged.
    if (!v.waitingForDisk) appendNotice(v.notice, pendingNotice);
    return true;
}

syncResult syncCheck(Vault& v, std::chrono::steady_clock::time_point now,
                     std::chrono::steady_clock::time_point& lastScan) {
    syncResult out;
    bool fileMoved = v.diskChanged();
    if (auto r = v.syncDisk(true); r && !r->Notice.empty()) out = *r;
    else if (r) out.Changed = r->Changed;
    // Conflict copies are looked for as soon as the vault file or its folder changes, and every
    // 30 seconds besides.
    auto dirNow = folderMod(v.path);
    bool folderMoved = dirNow && *dirNow != v.folderMod;
    if (fileMoved || folderMoved || now - lastScan > std::chrono::seconds(30)) {
        lastScan = now;
        if (dirNow) v.folderMod = *dirNow;
        if (auto r = v.mergeConflicts(); r && !r->Notice.empty()) {
            appendNotice(out.Notice, r->Notice);
            out.Changed += r->Changed;
        }
        // Merging wrote the vault file, which moved the folder's time; that was us.
        if (auto after = folderMod(v.path)) v.folderMod = *after;
    }
    return out;
}

}  // namespace zarn
