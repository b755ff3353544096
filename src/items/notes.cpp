#include "items/notes.h"

#include "items/item_access.h"
#include "vault/vault.h"

namespace zarn {

namespace {

// Larger than the editor's limit on purpose: a note pasted in by other means can still be ticked.
constexpr size_t kMaxNotesBytes = 1048576;

Result<ojson> setNotes(server& s, const ApiReq& r) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    auto e = findItem(**v, r.Name);
    if (!e) return std::unexpected(e.error());
    if (r.Notes.size() > kMaxNotesBytes) return refuse(ErrKind::invalid, "That note is too long");
    auto edit = (*v)->edit();
    edit.touch(r.Name);
    (*e)->notes = r.Notes;
    (*e)->updated = stampNow(*s.clock);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return ojson::object();
}

}  // namespace

std::vector<Endpoint> notesEndpoints() {
    return {{"set-notes", false, setNotes}};
}

}  // namespace zarn
