#pragma once
// Taking in what another PC wrote: the vault file replaced behind our back and the conflict copies
// a sync app leaves beside it, merged by item id and stamp (merge.h).
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items/item.h"
#include "util/error.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

// The sync apps' names for a conflict copy of the vault file, given as what stands between the
// vault file's stem and ".json" (lower case). One row a shape; the first that matches names it.
struct conflictShape {
    const char* app;
    const char* pattern;  // an ECMAScript regular expression over that middle part
};
extern const std::vector<conflictShape> conflictShapes;
// The app whose conflict copy `fileName` is, beside a vault file named `vaultName`; nothing when
// it is not one.
std::optional<std::string> conflictApp(const std::string& vaultName, const std::string& fileName);

// The conflict copies beside the vault file, full paths sorted.
std::vector<std::string> conflictCopies(const std::string& vaultPath);

// Save's disk check: when another PC wrote the file, syncDisk up to four times 300 ms apart. When
// the file stays unreadable (a sync app still writing it), answers true: the save goes beside it
// (pendingPath) and the file is merged once it can be read. A file unreadable and unchanged for a
// minute is damaged: it is kept as an "unreadable-" copy in the backups folder and the save goes
// over it. A notice joins the vault's `notice`.
Result<bool> syncBeforeSave(Vault& v);

// The regular sync of an open vault: the disk file at every call, the conflict copies when the
// file or its folder moved and otherwise at most every 30 seconds after `lastScan`, which is set
// to `now` when they are looked for. Errors are dropped; the next call tries again.
syncResult syncCheck(Vault& v, std::chrono::steady_clock::time_point now,
                     std::chrono::steady_clock::time_point& lastScan);

// The notice texts.
std::string syncedNotice(const mergeCounts& c);
std::string mergedCopiesNotice(int files, const mergeCounts& c);
extern const char* const otherVaultNotice;
extern const char* const pendingNotice;
extern const char* const damagedNotice;
extern const char* const keysRejectedNotice;
extern const char* const keysTakenNotice;

namespace testseam {
// For test programs: how Save's sync retries wait (the product sleeps 300 ms).
void setSyncRetryWait(std::function<void(std::chrono::milliseconds)> wait);
}  // namespace testseam

}  // namespace zarn
