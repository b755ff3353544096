#include "vault/sync.h"

#include <algorithm>
#include <thread>

#include "core/server.h"
#include "util/localtime.h"
#include "util/paths.h"
#include "util/utf8.h"
#include "vault/backups.h"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr size_t historyMax = 10;

bool hasPassword(const std::vector<PwHistory>& h, const std::string& pw) {
    return std::any_of(h.begin(), h.end(), [&](const PwHistory& p) { return p.password == pw; });
}

std::function<void(std::chrono::milliseconds)>& retryWait() {
    static std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    return wait;
}

using payload = payloadRecords;

// The other PC's copy of the vault at `path`: nothing when it is a format-1 file, an error when
// it cannot be read, and `foreign` set when it does not open with our DEK (another vault).
struct diskCopy {
    vaultFile file;
    payload data;
    bool formatOne = false;
    bool foreign = false;
};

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
    if (!data && isRecordDamage(data.error())) return std::unexpected(data.error());
    if (!data) {
        c.foreign = true;
        return c;
    }
    c.data = std::move(*data);
    return c;
}

void appendNotice(std::string& to, const std::string& more) {
    to = std::string(trimSpace(to + " " + more));
}

std::string format(const char* fmt, int a, const char* s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, s);
    return buf;
}

}  // namespace

const char* const otherVaultNotice =
    "Your vault file was replaced by a different vault (maybe a backup restored on another PC). Zarn kept yours and "
    "moved the other one to the backups folder.";

std::string syncedNotice(int changes) { return format("Synced %d change%s from another PC", changes, plural(changes)); }

std::string mergedCopiesNotice(int files, int changes) {
    if (files == 1)
        return format("Merged a copy of your vault that your sync app made when two PCs saved at once (%d change%s). "
                      "The copy is in the backups folder.",
                      changes, plural(changes));
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "Merged %d copies of your vault that your sync app made when two PCs saved at once (%d change%s). "
                  "The copies are in the backups folder.",
                  files, changes, plural(changes));
    return buf;
}

namespace testseam {
void setSyncRetryWait(std::function<void(std::chrono::milliseconds)> wait) { retryWait() = std::move(wait); }
}  // namespace testseam

std::vector<std::pair<std::string, MergeStep>> mergePlan(const std::map<std::string, itemDigest>& base,
                                                         const std::map<std::string, itemDigest>& ours,
                                                         const std::map<std::string, itemDigest>& theirs) {
    std::set<std::string> names;
    for (const auto* m : {&base, &ours, &theirs})
        for (const auto& kv : *m) names.insert(kv.first);

    auto find = [](const std::map<std::string, itemDigest>& m, const std::string& n) -> const itemDigest* {
        auto it = m.find(n);
        return it == m.end() ? nullptr : &it->second;
    };
    auto changed = [](const itemDigest* b, const itemDigest* x) { return (b == nullptr) != (x == nullptr) || (b && *b != *x); };

    std::vector<std::pair<std::string, MergeStep>> steps;
    for (const auto& name : names) {
        const itemDigest* b = find(base, name);
        const itemDigest* o = find(ours, name);
        const itemDigest* t = find(theirs, name);
        if (!changed(b, t)) continue;  // nothing new there: ours stands
        if (!changed(b, o)) {
            steps.emplace_back(name, t ? MergeStep::takeTheirs : MergeStep::deleteOurs);
            continue;
        }
        if (!t) continue;  // deleted on both sides, or our edit undoes their deletion
        if (!o) {
            steps.emplace_back(name, MergeStep::takeTheirs);  // their edit undoes our deletion
            continue;
        }
        if (*o == *t) continue;  // the same change on both sides
        steps.emplace_back(name, b ? MergeStep::newerOf : MergeStep::addTheirs);
    }
    return steps;
}

Entry newerOf(const Entry& ours, const Entry& theirs) {
    bool theirsWins = theirs.updated > ours.updated;
    Entry winner = theirsWins ? theirs : ours;
    const Entry& loser = theirsWins ? ours : theirs;

    auto lost = [&](const std::string& pw) { return !pw.empty() && pw != winner.password && !hasPassword(winner.history, pw); };

    // The loser's own earlier passwords would vanish with it: keep them, newest first.
    std::vector<PwHistory> older;
    for (const auto& h : loser.history)
        if (lost(h.password) && h.password != loser.password && !hasPassword(older, h.password)) older.push_back(h);
    if (!older.empty()) {
        winner.history.insert(winner.history.end(), older.begin(), older.end());
        std::stable_sort(winner.history.begin(), winner.history.end(),
                         [](const PwHistory& a, const PwHistory& b) { return a.changedAt > b.changedAt; });
    }
    if (lost(loser.password))
        winner.history.insert(winner.history.begin(), PwHistory{loser.password, now()});
    if (winner.history.size() > historyMax) winner.history.resize(historyMax);
    return winner;
}

void sortTrash(std::vector<Trashed>& trash) {
    std::stable_sort(trash.begin(), trash.end(), [](const Trashed& a, const Trashed& b) { return a.deletedAt > b.deletedAt; });
}

std::vector<Trashed> mergeTrash(const std::set<std::string>& baseTrash, const std::vector<Trashed>& ours,
                                const std::vector<Trashed>& theirs) {
    std::set<std::string> ourIds, theirIds;
    for (const auto& t : ours) ourIds.insert(t.id);
    for (const auto& t : theirs) theirIds.insert(t.id);

    std::vector<Trashed> out;
    for (const auto& t : ours) {
        bool inBase = baseTrash.contains(t.id);
        // Emptied from the trash (restored or purged) over there, and untouched here.
        if (inBase && !theirIds.contains(t.id)) continue;
        out.push_back(t);
    }
    for (const auto& t : theirs) {
        if (ourIds.contains(t.id) || baseTrash.contains(t.id)) continue;
        out.push_back(t);  // deleted over there since the sync point
    }
    sortTrash(out);
    return out;
}

std::vector<std::string> conflictCopies(const std::string& vaultPath) {
    fs::path vault = pathOf(vaultPath);
    std::string own = foldCase(utf8Of(vault.filename()));
    std::string stem = own.substr(0, std::min(own.size(), own.rfind('.')));

    std::vector<std::string> out;
    std::error_code ec;
    fs::path dir = vault.parent_path().empty() ? fs::path(".") : vault.parent_path();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        std::string name = foldCase(utf8Of(it->path().filename()));
        if (name == own || !name.ends_with(".json") || !name.starts_with(stem)) continue;
        if (name.size() <= stem.size() + 5) continue;  // nothing between the stem and ".json"
        std::string between = name.substr(stem.size(), name.size() - stem.size() - 5);
        if (std::string_view(" (-_").find(between[0]) == std::string_view::npos) continue;
        out.push_back(utf8Of(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

int Vault::merge3(const std::map<std::string, Entry>& theirs, const std::vector<Trashed>& theirTrash,
                  const std::map<std::string, siteIcon>& theirIcons) {
    std::map<std::string, itemDigest> ourSums, theirSums;
    for (const auto& [name, e] : Entries) ourSums.emplace_hint(ourSums.end(), name, entrySum(e));
    for (const auto& [name, e] : theirs) theirSums.emplace_hint(theirSums.end(), name, entrySum(e));

    auto plan = mergePlan(base, ourSums, theirSums);
    std::vector<std::string> collisions;
    for (const auto& [name, step] : plan) {
        switch (step) {
            case MergeStep::takeTheirs: Entries[name] = theirs.at(name); break;
            case MergeStep::deleteOurs: Entries.erase(name); break;
            case MergeStep::newerOf: Entries[name] = newerOf(Entries.at(name), theirs.at(name)); break;
            case MergeStep::addTheirs: collisions.push_back(name); break;
        }
    }
    // Free names are picked once every other change is in, so none of them is taken later.
    for (const auto& name : collisions) Entries.emplace(freeName(Entries, theirs, name), theirs.at(name));

    Trash = mergeTrash(baseTrash, Trash, theirTrash);
    for (const auto& [host, icon] : theirIcons) Icons.try_emplace(host, icon);
    return int(plan.size());
}

Result<syncResult> Vault::syncDisk() {
    auto seen = stampOf(path);
    if (!seen || *seen == stamp) return syncResult{};

    auto copy = readCopy(*this, path);
    if (!copy) return std::unexpected(copy.error());
    if (copy->formatOne) return syncResult{};

    if (copy->foreign) {
        auto kept = backupCopy(path, "other-vault-", WallClock::now());
        if (!kept) return failWrap("the vault file was replaced by a different vault and couldn't be kept: ", kept.error());
        stamp = stampOf(path).value_or(*seen);
        if (auto r = Save(); !r) return std::unexpected(r.error());
        return syncResult{0, otherVaultNotice};
    }

    int n = merge3(copy->data.items, copy->data.trash, copy->data.icons);
    // A master password or recovery code changed over there holds here too: the DEK is the same.
    if (!keysChanged && copy->file.master) {
        master = *copy->file.master;
        recovery = copy->file.recovery;
    }
    setBase(copy->data.items, copy->data.trash);
    // The stamp of the content just read: a write that landed while reading is seen next time.
    stamp = *seen;
    if (n < 1) return syncResult{};
    return syncResult{n, syncedNotice(n)};
}

Result<syncResult> Vault::mergeConflicts() {
    auto copies = conflictCopies(path);
    if (copies.empty()) return syncResult{};

    std::set<itemDigest> deleted;  // an item we deleted must not come back from an older copy
    for (const auto& t : Trash) deleted.insert(entrySum(t.entry));

    int changes = 0, files = 0;
    for (const auto& copyPath : copies) {
        auto copy = readCopy(*this, copyPath);
        if (!copy || copy->formatOne || copy->foreign) continue;  // not ours to merge: left in place

        for (const auto& [name, theirs] : copy->data.items) {
            auto it = Entries.find(name);
            itemDigest sum = entrySum(theirs);
            if (it == Entries.end()) {
                if (deleted.contains(sum)) continue;
                Entries.emplace(name, theirs);
                ++changes;
                continue;
            }
            itemDigest ours = entrySum(it->second);
            if (ours == sum) continue;
            Entry w = newerOf(it->second, theirs);
            if (entrySum(w) != ours) {
                it->second = std::move(w);
                ++changes;
            }
        }
        std::set<std::string> ids;
        for (const auto& t : Trash) ids.insert(t.id);
        for (const auto& t : copy->data.trash)
            if (!ids.contains(t.id) && !Entries.contains(t.name)) Trash.push_back(t);
        sortTrash(Trash);
        for (const auto& [host, icon] : copy->data.icons) Icons.try_emplace(host, icon);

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
    return syncResult{changes, mergedCopiesNotice(files, changes)};
}

Status Vault::checkDisk() { return syncBeforeSave(*this); }

Status syncBeforeSave(Vault& v) {
    if (!v.diskChanged()) return {};
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) retryWait()(std::chrono::milliseconds(300));
        if (auto r = v.syncDisk()) {
            appendNotice(v.notice, r->Notice);
            return {};
        }
    }
    // Still unreadable (the sync app mid-write, a newer format, damage): keep it before replacing it.
    if (auto kept = backupCopy(v.path, "unreadable-", WallClock::now()); !kept)
        return failWrap("the vault file couldn't be read and couldn't be kept: ", kept.error());
    return {};
}

syncResult syncCheck(server& s) {
    syncResult out;
    if (!s.v) return out;
    if (auto r = s.v->syncDisk(); r && !r->Notice.empty()) out = *r;
    if (s.now() - s.lastConflictScan > std::chrono::seconds(30)) {
        s.lastConflictScan = s.now();
        if (auto r = s.v->mergeConflicts(); r && !r->Notice.empty()) {
            appendNotice(out.Notice, r->Notice);
            out.Changed += r->Changed;
        }
    }
    return out;
}

}  // namespace zarn
