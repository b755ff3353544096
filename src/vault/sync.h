#pragma once
// Taking in what another PC wrote: the vault file replaced behind our back (three-way merge with
// the last sync point) and the conflict copies a sync app leaves beside it.
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items/item.h"
#include "util/error.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

// "s" unless the count is exactly 1.
inline const char* plural(long n) { return n == 1 ? "" : "s"; }

// What the three-way merge does with one name; computed for every name before anything changes,
// so the outcome does not depend on the order names are visited in.
enum class MergeStep {
    takeTheirs,   // theirs replaces ours, or comes back after our deletion
    deleteOurs,   // deleted on the other PC, untouched here
    newerOf,      // both edited: keep the newer, the other's password goes to its history
    addTheirs,    // both created the name: ours stays, theirs goes under a free name
};

// The steps for the names where the other PC's change must be taken in (the counted changes).
std::vector<std::pair<std::string, MergeStep>> mergePlan(const std::map<std::string, itemDigest>& base,
                                                         const std::map<std::string, itemDigest>& ours,
                                                         const std::map<std::string, itemDigest>& theirs);

// The first "name (2)", "name (3)", ... that is in neither map, letter case ignored since item
// names are unique without regard to it.
template <class A, class B>
std::string freeName(const A& ours, const B& theirs, const std::string& name) {
    auto taken = [&](const std::string& candidate) {
        std::string low = foldCase(candidate);
        for (const auto& kv : ours)
            if (kv.first == candidate || foldCase(kv.first) == low) return true;
        for (const auto& kv : theirs)
            if (kv.first == candidate || foldCase(kv.first) == low) return true;
        return false;
    };
    for (long n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

// Of two versions of one item (ours first), the one with the later "updated" (ours on a tie). No
// password is lost: the loser's password, and those of its history, go to the winner's history.
Entry newerOf(const Entry& ours, const Entry& theirs);

// Trash merged by identifier against the sync point: a change the other PC made is followed
// unless ours changed too; the result is newest first.
std::vector<Trashed> mergeTrash(const std::set<std::string>& baseTrash, const std::vector<Trashed>& ours,
                                const std::vector<Trashed>& theirs);

// Deleted items newest first ("deletedAt" texts sort chronologically).
void sortTrash(std::vector<Trashed>& trash);

// The sync app's conflict copies beside the vault file ("vault (1).json", "vault-LAPTOP.json"),
// full paths sorted.
std::vector<std::string> conflictCopies(const std::string& vaultPath);

struct server;

// Save's disk check: when another PC wrote the file, syncDisk up to four times 300 ms apart; after
// the fourth failure the file is set aside as an "unreadable-" copy in the backups folder and the
// save goes on. A notice joins the vault's `notice`. Fails only when that copy cannot be made, so
// a file we could not read is never overwritten without a copy.
Status syncBeforeSave(Vault& v);

// The ping's sync (`mu` held): the disk file at every call, the conflict copies at most every
// 30 seconds of the server's clock. Errors are dropped; the next ping tries again. Nothing while
// locked.
syncResult syncCheck(server& s);

// The notice texts.
std::string syncedNotice(int changes);
std::string mergedCopiesNotice(int files, int changes);
extern const char* const otherVaultNotice;

namespace testseam {
// For test programs: how Save's sync retries wait (the product sleeps 300 ms).
void setSyncRetryWait(std::function<void(std::chrono::milliseconds)> wait);
}  // namespace testseam

}  // namespace zarn
