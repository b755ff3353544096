#pragma once
// One change of the open vault, saved as one. The change records what it is about to alter;
// commit() saves, and a failed save, or a change dropped without commit(), puts it back. A save
// may first merge what another PC wrote: only what this change touched goes back, and only where
// the merge left it as this change did.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "items/item.h"
#include "util/error.h"

namespace zarn {

class Vault;
using itemDigest = std::array<uint8_t, 32>;

class vaultEdit {
public:
    explicit vaultEdit(Vault& v) : v_(&v) {}
    ~vaultEdit() {
        if (!done_) rollback();
    }
    vaultEdit(const vaultEdit&) = delete;
    vaultEdit& operator=(const vaultEdit&) = delete;

    // Records an item (or its absence) before the change first alters it.
    void touch(const std::string& name);
    // Records the trash before the change first alters it.
    void touchTrash();
    // Saves. On failure everything this change did is put back and the save's error returned.
    Status commit();

private:
    void seal();
    void rollback();

    Vault* v_;
    bool done_ = false;
    std::map<std::string, std::optional<Entry>> before_;
    std::map<std::string, std::optional<itemDigest>> after_;
    std::optional<std::vector<Trashed>> trashBefore_;
    std::set<std::string> trashAfter_;
};

}  // namespace zarn
