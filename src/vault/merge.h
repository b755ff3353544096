#pragma once
// Merging copies of the vault that PCs wrote on their own, whatever a sync app did with them.
//
// Every item carries an id that survives renames and a stamp that orders its versions; an item
// deleted for good leaves a tombstone. Merging keeps, per id, the version with the greater stamp
// (the loser's passwords, fields and attachments are kept in the winner's history and versions),
// so the result is the same whatever order the copies arrive in, whichever copy a sync app kept,
// and however often one copy is merged: two PCs that have seen each other's files agree. An item
// missing from a copy is never taken as deleted; only a trash record or a tombstone deletes.
//
// Stamps are a hybrid logical clock, "<ms>.<counter>.<pc>": UTC milliseconds (15 digits), a
// counter (6 digits) and the writing PC's id (16 hex digits), fixed width so stamps compare as
// text. A new stamp is later than the wall clock and than every stamp this vault has seen, so an
// edit made after seeing another always wins over it. Between edits made without seeing each
// other, the later wall clock wins (clocks a few minutes apart only decide such races), and the
// PC id breaks a tie. Time zones play no part: the stored "updated" text stays local time for
// people to read and is not used for ordering.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item.h"
#include "vault/vault_format.h"

namespace zarn {

// How long a tombstone is kept: a copy older than this (an ancient backup) may bring the item back.
inline constexpr int tombstoneDays = 180;

// The vault's clock for stamps.
class stampClock {
public:
    stampClock();
    // A stamp later than every one issued or observed, and not earlier than the wall clock.
    std::string next();
    // Takes note of a stamp seen in a copy of the vault.
    void observe(std::string_view stamp);
    // Milliseconds since 1970 (UTC); test programs give each simulated PC its own.
    std::function<int64_t()> wallMs;
    std::string pc;  // this session's writer id

private:
    int64_t ms_ = 0;
    int64_t counter_ = 0;
};

// The milliseconds of a stamp, 0 when it is not one.
int64_t stampMs(std::string_view stamp);

// Identity for records that have none (vaults written before items had ids). Derived from what
// the file holds, so two PCs upgrading copies of one file give each item the same id and stamp.
void giveIdentity(payloadRecords& d);

// A new random item id (32 hex digits).
std::string newItemID();

// What a merge changed in our vault, for the notice.
struct mergeCounts {
    int added = 0;
    int changed = 0;
    int trashed = 0;
    int restored = 0;
    int removed = 0;                   // dropped from the trash (deleted for good over there)
    std::vector<std::string> repairs;  // one sentence per repaired name
    bool differs = false;              // ours holds something the other copy lacks: write it back
    int total() const { return added + changed + trashed + restored + removed; }
};

// "2 added, 1 changed, 1 moved to trash", or "no changes".
std::string countsText(const mergeCounts& c);

// The mergeable state of a vault.
struct mergeState {
    std::map<std::string, Entry>& items;
    std::vector<Trashed>& trash;
    std::vector<tombstone>& deleted;
    std::map<std::string, siteIcon>& icons;
};

// Merges `theirs` into `ours`. New stamps (a repaired name, an item moved to the trash rather
// than dropped) come from `clock`, which also observes every stamp of theirs. `now` is the local
// time text for new trash records. Both sides must have ids (giveIdentity).
mergeCounts mergeCopies(mergeState ours, payloadRecords& theirs, stampClock& clock, const std::string& now);

// Of two versions of one item, keeps what the loser holds that the winner lacks: its password and
// history in the winner's history, its other fields as a version, its attachments. Deterministic,
// so every PC makes the same result. Returns whether the winner changed.
bool keepLoser(Entry& winner, const std::string& winnerName, const Entry& loser, const std::string& loserName);

// Drops tombstones older than tombstoneDays at `nowMs`.
void expireTombstones(std::vector<tombstone>& deleted, int64_t nowMs);

// The key MAC: HMAC-SHA256 under the DEK over the key copies and their stamp.
Result<crypto::Bytes> keyMac(crypto::ByteView dek, const wrappedKey& master, const std::optional<wrappedKey>& recovery,
                             const std::string& stamp);
// Whether a key copy is well formed and its settings inside what unlocking accepts.
bool soundKeyCopy(const wrappedKey& w);

}  // namespace zarn
