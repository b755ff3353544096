#include "items/notes.h"

#include "items/item_access.h"
#include "vault/vault.h"

namespace zarn {

namespace {

// Larger than the editor's limit on purpose: a note pasted in by other means can still be ticked.
constexpr size_t kMaxNotesBytes = 1048576;

}  // namespace

Status setNotes(Vault& v, const std::string& name, const std::string& notes, Clock& clock) {
    auto e = findItem(v, name);
    if (!e) return std::unexpected(e.error());
    if (notes.size() > kMaxNotesBytes) return refuse(ErrKind::invalid, "That note is too long");
    auto edit = v.edit();
    edit.touch(name);
    (*e)->notes = notes;
    (*e)->updated = stampNow(clock);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return {};
}

}  // namespace zarn
