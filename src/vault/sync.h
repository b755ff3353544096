#pragma once
// Taking in what another PC wrote: the vault file replaced behind our back (three-way merge with
// the last sync point) and the conflict copies a sync app leaves beside it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items/item.h"
#include "util/utf8.h"

namespace zarn {

// Size and full-resolution modification time of the vault file: cheap to read at every ping.
struct fileStamp {
    int64_t size = 0;
    std::filesystem::file_time_type mod{};
    bool operator==(const fileStamp&) const = default;
};

// The file's stamp, and false when its metadata cannot be read (missing file, a folder).
std::pair<fileStamp, bool> stampOf(const std::string& path);

// "s" unless the count is exactly 1.
inline const char* plural(long n) { return n == 1 ? "" : "s"; }

// An item's SHA-256 digest, as kept for the sync point.
using Digest = std::array<uint8_t, 32>;

// What the three-way merge does with one name; computed for every name before anything changes,
// so the outcome does not depend on the order names are visited in.
enum class MergeStep {
    takeTheirs,   // theirs replaces ours, or comes back after our deletion
    deleteOurs,   // deleted on the other PC, untouched here
    newerOf,      // both edited: keep the newer, the other's password goes to its history
    addTheirs,    // both created the name: ours stays, theirs goes under a free name
};

// The steps for the names where the other PC's change must be taken in (the counted changes).
std::vector<std::pair<std::string, MergeStep>> mergePlan(const std::map<std::string, Digest>& base,
                                                         const std::map<std::string, Digest>& ours,
                                                         const std::map<std::string, Digest>& theirs);

// The first "name (2)", "name (3)", ... that is in neither map, letter case ignored since item
// names are unique without regard to it.
template <class A, class B>
std::string freeName(const A& ours, const B& theirs, const std::string& name) {
    auto taken = [&](const std::string& candidate) {
        std::string low = lowerText(candidate);
        for (const auto& kv : ours)
            if (kv.first == candidate || lowerText(kv.first) == low) return true;
        for (const auto& kv : theirs)
            if (kv.first == candidate || lowerText(kv.first) == low) return true;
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

}  // namespace zarn
