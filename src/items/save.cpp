#include "items/save.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "insights/totp.h"
#include "items/item_access.h"
#include "items/list.h"
#include "items/validate.h"
#include "items/versions.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

Error badRequest() { return Error{"bad request", ErrKind::invalid}; }

bool takeText(const json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

Result<std::vector<Field>> decodeFields(const json& raw) {
    std::vector<Field> out;
    if (raw.is_null()) return out;
    if (!raw.is_array()) return std::unexpected(badRequest());
    for (const auto& item : raw) {
        Field f;
        if (item.is_null()) {
            out.push_back(f);
            continue;
        }
        if (!item.is_object()) return std::unexpected(badRequest());
        if (!takeText(item, "label", f.label) || !takeText(item, "value", f.value))
            return std::unexpected(badRequest());
        if (auto h = item.find("hidden"); h != item.end() && !h->is_null()) {
            if (!h->is_boolean()) return std::unexpected(badRequest());
            f.hidden = h->get<bool>();
        }
        out.push_back(std::move(f));
    }
    return out;
}

itemInput::~itemInput() { crypto::wipe(password); }

Result<std::string> saveItem(Vault& vault, const itemInput& r, Clock& clock) {
    std::string name(trimSpace(r.name));
    auto cleaned = cleanItem(r.type, r.extra, r.fields);
    if (!cleaned) return std::unexpected(cleaned.error());
    auto tags = cleanTags(r.tags);
    if (!tags) return std::unexpected(tags.error());
    auto expires = cleanDate(r.expires);
    if (!expires) return std::unexpected(expires.error());
    if (auto t = cleaned->extra.find("totp"); t != cleaned->extra.end())
        if (auto cfg = parseTOTP(t->second); !cfg) return refuse(ErrKind::invalid, "2FA secret: " + cfg.error().msg);
    if (name.empty()) return refuse(ErrKind::invalid, "Name is required");
    if (codePoints(name) > 100) return refuse(ErrKind::invalid, "Name is too long");
    if (hasControl(name)) return refuse(ErrKind::invalid, "Names cannot contain control characters.");
    if (cleaned->type == "login" && r.password.empty()) return refuse(ErrKind::invalid, "Password is required");
    if (codePoints(r.notes) > 100000) return refuse(ErrKind::invalid, "Notes are too long");
    if (std::string other = nameClash(vault, name, r.originalName); !other.empty())
        return refuse(ErrKind::invalid, "\u201c" + other + "\u201d already exists");

    std::string at = stampNow(clock);
    Entry next;
    next.type = cleaned->type == "login" ? std::string() : cleaned->type;
    next.username = std::string(trimSpace(r.username));
    next.password = r.password;
    next.url = std::string(trimSpace(r.url));
    next.notes = r.notes;
    next.extra = std::move(cleaned->extra);
    next.fields = std::move(cleaned->fields);
    next.tags = std::move(*tags);
    next.expires = std::move(*expires);
    next.created = at;
    next.updated = at;

    auto edit = vault.edit();
    if (!r.originalName.empty()) {
        auto found = findItem(vault, r.originalName);
        if (!found) return std::unexpected(found.error());
        const Entry& old = **found;
        keepUnedited(next, old);
        addVersion(next, r.originalName, name, old, at);
        if (!old.password.empty() && old.password != next.password) pushHistory(next, old.password, at);
        if (old.password != next.password) next.pwChanged = at;
        edit.touch(r.originalName);
        vault.Entries.erase(r.originalName);
    } else if (!next.password.empty()) {
        next.pwChanged = at;
    }
    edit.touch(name);
    vault.Entries[name] = std::move(next);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return name;
}

int daysLeft(const std::string& deletedAt, std::chrono::system_clock::time_point now) {
    auto when = parseLocalTime(deletedAt);
    if (!when) return trashDays;
    auto hours =
        std::chrono::duration_cast<std::chrono::hours>(now - std::chrono::system_clock::from_time_t(*when)).count();
    return std::max<int>(0, trashDays - int(hours / 24));
}

namespace {

// The first trash record with exactly this identifier.
Result<size_t> findTrashed(const Vault& v, const std::string& id) {
    for (size_t i = 0; i < v.Trash.size(); ++i)
        if (v.Trash[i].id == id) return i;
    return refuse(ErrKind::notFound, "Not found");
}

// Moves a trash entry out of the trash.
Trashed takeTrashed(Vault& vault, size_t at) {
    Trashed t = std::move(vault.Trash[at]);
    vault.Trash.erase(vault.Trash.begin() + std::ptrdiff_t(at));
    return t;
}

}  // namespace

Result<std::string> trashItem(Vault& vault, const std::string& name, Clock& clock) {
    auto found = findItem(vault, name);
    if (!found) return std::unexpected(found.error());
    Trashed t{newTrashID(), name, **found, stampNow(clock)};
    std::string id = t.id;
    auto edit = vault.edit();
    edit.touch(name);
    edit.touchTrash();
    vault.Trash.insert(vault.Trash.begin(), std::move(t));
    vault.Entries.erase(name);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return id;
}

ojson trashRows(const Vault& v, std::chrono::system_clock::time_point now) {
    ojson list = ojson::array();
    for (const auto& t : v.Trash) {
        entrySummary sum = summarize(t.name, t.entry);
        ojson row;
        row["id"] = t.id;
        row["name"] = t.name;
        row["type"] = sum.type;
        row["sub"] = sum.sub;
        row["deletedAt"] = t.deletedAt;
        row["daysLeft"] = daysLeft(t.deletedAt, now);
        list.push_back(std::move(row));
    }
    return list;
}

Result<std::string> restoreTrashed(Vault& vault, const std::string& id) {
    auto at = findTrashed(vault, id);
    if (!at) return std::unexpected(at.error());
    Trashed t = takeTrashed(vault, *at);
    std::string name = t.name;
    for (int n = 1; !nameClash(vault, name, "").empty(); ++n) name = t.name + " (restored " + std::to_string(n) + ")";
    vault.Entries[name] = std::move(t.entry);
    // The item stays restored in memory: the next save writes it.
    if (auto saved = vault.Save(); !saved) return std::unexpected(saveError(saved.error()));
    return name;
}

Status deleteTrashed(Vault& vault, const std::string& id) {
    auto at = findTrashed(vault, id);
    if (!at) return std::unexpected(at.error());
    auto edit = vault.edit();
    edit.touchTrash();
    takeTrashed(vault, *at);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saved.error());
    return {};
}

Status emptyTrash(Vault& vault) {
    auto edit = vault.edit();
    edit.touchTrash();
    vault.Trash.clear();
    if (auto saved = edit.commit(); !saved) return std::unexpected(saved.error());
    return {};
}

}  // namespace zarn
