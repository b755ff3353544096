/*
 * Turns item requests into calls on the item and trash functions and wraps their results as JSON.
 * Each endpoint receives an open vault from its caller, and none locks `mu` itself. An error from
 * a called function is passed on, and small operations with nothing to report answer an empty
 * object. Work that depends on time gets the server's clock or its current time, so one source of
 * time serves them all.
 */
#include "api/items_api.h"

#include "api/tools_api.h"
#include "crypto/crypto.h"
#include "desktop/clipboard.h"
#include "insights/health.h"
#include "items/item_access.h"
#include "items/list.h"
#include "items/notes.h"
#include "items/save.h"
#include "items/versions.h"
#include "vault/vault.h"

namespace zarn {

SaveReq::~SaveReq() { crypto::wipe(password); }

Result<ojson> saveEndpoint(server& s, Vault& v, const SaveReq& r) {
    // Decoded first, so a bad field list ends the request before the vault is touched.
    auto fields = decodeFields(r.fields.list);
    if (!fields) return std::unexpected(fields.error());
    itemInput in;
    in.name = r.name;
    in.originalName = r.originalName;
    in.type = r.type;
    in.username = r.username;
    in.password = r.password;
    in.url = r.url;
    in.notes = r.notes;
    in.extra = r.extra;
    in.fields = std::move(*fields);
    in.tags = r.tags;
    in.expires = r.expires;
    auto name = saveItem(v, in, *s.clock);
    if (!name) return std::unexpected(name.error());
    // The name comes from saveItem, not from the request, so the caller should go on with this
    // one.
    return ojson{{"name", *name}};
}

Result<ojson> deleteEndpoint(server& s, Vault& v, const ItemNameReq& r) {
    auto id = trashItem(v, r.name, *s.clock);
    if (!id) return std::unexpected(id.error());
    return ojson{{"id", *id}};
}

Result<ojson> trashListEndpoint(server& s, Vault& v, const NoRequest&) {
    return ojson{{"trash", trashRows(v, s.clock->wall())}};
}

Result<ojson> trashRestoreEndpoint(server&, Vault& v, const TrashIdReq& r) {
    auto name = restoreTrashed(v, r.id);
    if (!name) return std::unexpected(name.error());
    return ojson{{"name", *name}};
}

Result<ojson> trashDeleteEndpoint(server&, Vault& v, const TrashIdReq& r) {
    if (auto done = deleteTrashed(v, r.id); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> trashEmptyEndpoint(server&, Vault& v, const NoRequest&) {
    if (auto done = emptyTrash(v); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> entriesEndpoint(server& s, Vault& v, const NoRequest&) {
    ojson out;
    out["entries"] = entryRows(v);
    out["trashCount"] = v.Trash.size();
    // The reminder rows are built only to be counted, for the same moment the clock gives now.
    out["reminders"] = reminders(v, s.clock->wall()).size();
    return out;
}

Result<ojson> itemEndpoint(server&, Vault& v, const ItemNameReq& r) {
    auto found = findItem(v, r.name);
    if (!found) return std::unexpected(found.error());
    // The request's name is passed along with the entry it led to.
    return itemView(r.name, **found);
}

Result<ojson> revealEndpoint(server& s, Vault& v, const ItemFieldReq& r) {
    auto f = readField(v, r.name, r.field, s.clock->wall());
    if (!f) return std::unexpected(f.error());
    // One value under two keys. The JSON takes its copies here, so the wipe has to come after this
    // line.
    ojson out{{"value", f->value}, {"password", f->value}};
    crypto::wipe(f->value);
    return out;
}

Result<ojson> copyEndpoint(server& s, Vault& v, const ItemFieldReq& r) {
    auto f = readField(v, r.name, r.field, s.clock->wall());
    if (!f) return std::unexpected(f.error());
    int seconds = clipboardSeconds(s.st);
    // A hook, when set, takes the place of the system clipboard and gets the same three arguments.
    auto& clip = listHooks().setClipboardFor;
    bool ok = clip ? clip(f->value, f->secret, seconds) : desktop::setClipboardFor(f->value, f->secret, seconds);
    // Wiped before the result is looked at, so a failed copy clears the value too.
    crypto::wipe(f->value);
    if (!ok) return fail("clipboard is busy, try again");
    // Reached only after a successful copy: a field that is not secret, or a busy clipboard,
    // leaves the item's use mark as it was.
    if (f->secret) markUsed(v, r.name, stampNow(*s.clock));
    return ojson{{"clearsIn", seconds}, {"secret", f->secret}};
}

Result<ojson> favoriteEndpoint(server&, Vault& v, const FavoriteReq& r) {
    if (auto done = setFavorite(v, r.name, r.on); !done) return std::unexpected(done.error());
    return ojson::object();
}

Result<ojson> historyEndpoint(server&, Vault& v, const ItemNameReq& r) {
    auto e = findItem(v, r.name);
    if (!e) return std::unexpected(e.error());
    return ojson{{"history", historyRows(**e)}};
}

Result<ojson> restorePasswordEndpoint(server& s, Vault& v, const ItemIndexReq& r) {
    auto e = restorePassword(v, r.name, r.index, *s.clock);
    if (!e) return std::unexpected(e.error());
    // Built from the entry restorePassword returns, so the rows show the history as it stands
    // after the restore.
    return ojson{{"history", historyRows(**e)}};
}

Result<ojson> versionsEndpoint(server&, Vault& v, const ItemNameReq& r) {
    auto e = findItem(v, r.name);
    if (!e) return std::unexpected(e.error());
    // The versions are read from the found entry; the name goes along separately, as in the item's
    // detail view.
    return ojson{{"versions", versionViews(r.name, **e)}};
}

Result<ojson> restoreVersionEndpoint(server& s, Vault& v, const ItemIndexReq& r) {
    auto name = restoreVersion(v, r.name, r.index, *s.clock);
    if (!name) return std::unexpected(name.error());
    // As with saving, the answer carries the name the call returned, not the one requested.
    return ojson{{"name", *name}};
}

Result<ojson> setNotesEndpoint(server& s, Vault& v, const SetNotesReq& r) {
    // Only the name, the new text and the clock are passed, so a caller need not send the item's
    // other fields, as a full save would require.
    if (auto done = setNotes(v, r.name, r.notes, *s.clock); !done) return std::unexpected(done.error());
    return ojson::object();
}

}  // namespace zarn
