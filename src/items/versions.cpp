#include "items/versions.h"

#include <set>

#include "items/item_access.h"
#include "vault/vault.h"

namespace zarn {

itemVersion snapshot(const std::string& name, const Entry& e) {
    itemVersion s;
    s.name = name;
    s.username = e.username;
    s.url = e.url;
    s.notes = e.notes;
    // One-time-code secrets never enter versions.
    for (const auto& [k, val] : e.extra)
        if (k != "totp" && !val.empty()) s.extra[k] = val;
    s.fields = e.fields;
    s.tags = e.tags;
    s.expires = e.expires;
    return s;
}

namespace {

std::string extraOf(const itemVersion& s, const std::string& key) {
    auto it = s.extra.find(key);
    return it == s.extra.end() ? std::string() : it->second;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

bool anyHidden(const std::vector<Field>& fields) {
    for (const auto& f : fields)
        if (f.hidden) return true;
    return false;
}

}  // namespace

std::vector<std::string> changedKeys(const itemVersion& older, const itemVersion& newer) {
    std::vector<std::string> keys;
    if (older.name != newer.name) keys.emplace_back("name");
    if (older.username != newer.username) keys.emplace_back("username");
    if (older.url != newer.url) keys.emplace_back("url");
    if (older.notes != newer.notes) keys.emplace_back("notes");
    std::set<std::string> extraKeys;
    for (const auto& [k, _] : older.extra) extraKeys.insert(k);
    for (const auto& [k, _] : newer.extra) extraKeys.insert(k);
    for (const auto& k : extraKeys)
        if (extraOf(older, k) != extraOf(newer, k)) keys.push_back("x:" + k);
    if (older.fields != newer.fields) keys.emplace_back("fields");
    if (older.tags != newer.tags) keys.emplace_back("tags");
    if (older.expires != newer.expires) keys.emplace_back("expires");
    return keys;
}

std::string fieldsText(const std::vector<Field>& fields) {
    std::vector<std::string> parts;
    parts.reserve(fields.size());
    for (const auto& f : fields) parts.push_back(f.label + ": " + f.value);
    return joined(parts, "; ");
}

void addVersion(Entry& next, const std::string& oldName, const std::string& newName, const Entry& old,
                const std::string& at) {
    itemVersion before = snapshot(oldName, old);
    if (before == snapshot(newName, next)) return;
    before.at = at;
    next.versions.insert(next.versions.begin(), std::move(before));
    if (next.versions.size() > maxVersions) next.versions.resize(maxVersions);
}

void pushHistory(Entry& e, const std::string& password, const std::string& at) {
    e.history.insert(e.history.begin(), PwHistory{password, at});
    if (e.history.size() > maxHistory) e.history.resize(maxHistory);
}

ojson versionViews(const std::string& name, const Entry& e) {
    ojson views = ojson::array();
    itemVersion newer = snapshot(name, e);
    for (const auto& ver : e.versions) {
        ojson changes = ojson::array();
        for (const auto& key : changedKeys(ver, newer)) {
            ojson c;
            c["key"] = key;
            std::string before;
            bool secret = false;
            if (key == "name") before = ver.name;
            else if (key == "username") before = ver.username;
            else if (key == "url") before = ver.url;
            else if (key == "notes") before = ver.notes;
            else if (key == "expires") before = ver.expires;
            else if (key == "tags") before = joined(ver.tags, ", ");
            else if (key == "fields") {
                secret = anyHidden(ver.fields) || anyHidden(newer.fields);
                if (!secret) before = fieldsText(ver.fields);
            } else {  // "x:" plus an extra key
                std::string k = key.substr(2);
                secret = secretExtras.contains(k);
                if (!secret) before = extraOf(ver, k);
            }
            c["before"] = before;
            if (secret) c["secret"] = true;
            changes.push_back(std::move(c));
        }
        views.push_back(ojson{{"at", ver.at}, {"changes", std::move(changes)}});
        newer = ver;
    }
    return views;
}

ojson historyRows(const Entry& e) {
    ojson list = ojson::array();
    for (const auto& h : e.history) list.push_back(h);
    return list;
}

Result<const Entry*> restorePassword(Vault& v, const std::string& name, int64_t index, Clock& clock) {
    auto e = findItem(v, name);
    if (!e) return std::unexpected(e.error());
    Entry& item = **e;
    if (index < 0 || size_t(index) >= item.history.size()) return refuse(ErrKind::invalid, "That old password is gone");
    auto edit = v.edit();
    edit.touch(name);
    std::string at = stampNow(clock);
    std::string chosen = item.history[size_t(index)].password;
    item.history.erase(item.history.begin() + index);
    if (!item.password.empty() && item.password != chosen) pushHistory(item, item.password, at);
    if (item.history.size() > maxHistory) item.history.resize(maxHistory);
    item.password = chosen;
    item.pwChanged = at;
    item.updated = at;
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return &item;
}

Result<std::string> restoreVersion(Vault& vault, const std::string& name, int64_t index, Clock& clock) {
    auto e = findItem(vault, name);
    if (!e) return std::unexpected(e.error());
    const Entry current = **e;
    if (index < 0 || size_t(index) >= current.versions.size()) return refuse(ErrKind::invalid, "That version is gone");
    const itemVersion& ver = current.versions[size_t(index)];
    std::string target = ver.name.empty() ? name : ver.name;
    if (std::string other = nameClash(vault, target, name); !other.empty())
        return refuse(ErrKind::invalid, "\u201c" + other +
                                            "\u201d is already the name of another item, so this version can't get "
                                            "its old name back");

    Entry next = current;
    next.username = ver.username;
    next.url = ver.url;
    next.notes = ver.notes;
    next.fields = ver.fields;
    next.tags = ver.tags;
    next.expires = ver.expires;
    next.extra = ver.extra;
    if (auto t = current.extra.find("totp"); t != current.extra.end() && !t->second.empty())
        next.extra["totp"] = t->second;
    next.versions.erase(next.versions.begin() + index);
    std::string at = stampNow(clock);
    addVersion(next, name, target, current, at);
    next.updated = at;

    auto edit = vault.edit();
    edit.touch(name);
    edit.touch(target);
    vault.Entries.erase(name);
    vault.Entries[target] = std::move(next);
    if (auto saved = edit.commit(); !saved) return std::unexpected(saveError(saved.error()));
    return target;
}

}  // namespace zarn
