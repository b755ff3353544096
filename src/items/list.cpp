#include "items/list.h"

#include <algorithm>

#include "insights/totp.h"
#include "icons/icons.h"
#include "items/item_access.h"
#include "util/utf8.h"
#include "vault/vault.h"

namespace zarn {

namespace {

const std::string sep = " \u00b7 ";

std::string extraOf(const Entry& e, const std::string& key) {
    auto it = e.extra.find(key);
    return it == e.extra.end() ? std::string() : it->second;
}

std::string iconHostOf(const std::string& name, const Entry& e) {
    auto& hook = listHooks().iconHost;
    return hook ? hook(name, e) : iconHost(name, e);
}

std::string subLine(const Entry& e) {
    std::string k = e.kind();
    if (k == "login") return e.username.empty() ? e.url : e.username;
    if (k == "note") return "Secure note";
    if (k == "wifi") {
        std::string ssid = extraOf(e, "ssid");
        return ssid.empty() ? "Wi-Fi network" : ssid;
    }
    if (k == "card") {
        std::string digits = last4(extraOf(e, "number"));
        std::string sub = digits.empty() ? "Card" : "\u2022\u2022\u2022\u2022 " + digits;
        if (std::string exp = extraOf(e, "expiry"); !exp.empty()) sub += sep + exp;
        return sub;
    }
    if (k == "codes") {
        std::string count = std::to_string(countLines(extraOf(e, "codes"))) + " backup codes";
        return e.username.empty() ? count : e.username + sep + count;
    }
    if (k == "apikey") {
        // The host of the address alone: an API key's name is not a website.
        std::string host = iconHostOf("", e);
        return host.empty() ? "API key" : "API key" + sep + host;
    }
    if (k == "sshkey") return e.username.empty() ? "SSH key" : e.username;
    if (k == "license") {
        std::string product = extraOf(e, "product");
        return product.empty() ? "Software licence" : product;
    }
    if (k == "identity") {
        std::string doc = extraOf(e, "doctype");
        std::string sub = doc.empty() ? "ID document" : doc;
        if (std::string exp = extraOf(e, "docexpires"); !exp.empty()) sub += sep + "expires " + exp;
        return sub;
    }
    return "";
}

}  // namespace

std::string last4(std::string_view number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    return digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string();
}

int countLines(std::string_view text) {
    int n = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (!trimSpace(line).empty()) ++n;
        if (end == std::string_view::npos) return n;
        start = end + 1;
    }
}

entrySummary summarize(const std::string& name, const Entry& e) {
    entrySummary s;
    s.name = name;
    s.type = e.kind();
    s.sub = subLine(e);
    if (s.type == "login" || s.type == "codes" || s.type == "apikey" || s.type == "sshkey") s.username = e.username;
    if (s.type == "login" || s.type == "apikey") s.url = e.url;
    s.favorite = e.favorite;
    s.lastUsed = e.lastUsed;
    s.created = e.created;
    s.updated = e.updated;
    s.tags = e.tags;
    s.files = int64_t(e.files.size());
    s.totp = !extraOf(e, "totp").empty();
    s.expires = e.expires;
    s.icon = iconHostOf(name, e);
    if (e.look) {
        ojson look = *e.look;
        if (look.contains("png")) s.pic = look["png"].get<std::string>();
        s.color = e.look->color;
    }
    return s;
}

void to_json(ojson& j, const entrySummary& s) {
    j = ojson::object();
    j["name"] = s.name;
    j["type"] = s.type;
    j["sub"] = s.sub;
    j["username"] = s.username;
    j["url"] = s.url;
    j["favorite"] = s.favorite;
    j["lastUsed"] = s.lastUsed;
    j["created"] = s.created;
    j["updated"] = s.updated;
    j["tags"] = s.tags;
    if (s.files) j["files"] = s.files;
    if (s.totp) j["totp"] = true;
    if (!s.expires.empty()) j["expires"] = s.expires;
    if (!s.icon.empty()) j["icon"] = s.icon;
    if (!s.pic.empty()) j["pic"] = s.pic;
    if (!s.color.empty()) j["color"] = s.color;
}

fieldRead fieldValue(std::string_view key, const Entry& e, std::chrono::system_clock::time_point now) {
    if (key.empty() || key == "password") return {e.password, true, true};
    if (key == "username") return {e.username, false, true};
    if (key == "url") return {e.url, false, true};
    if (key == "notes") return {e.notes, false, true};
    if (key == "totp") {
        auto cfg = parseTOTP(extraOf(e, "totp"));
        if (!cfg) return {};
        auto c = cfg->code(now);
        if (!c) return {};
        return {c->code, true, true};
    }
    if (key.starts_with("x:")) {
        std::string k(key.substr(2));
        if (!allowedExtras.contains(k)) return {};
        return {extraOf(e, k), secretExtras.contains(k), true};
    }
    if (key.starts_with("f:")) {
        std::string_view digits = key.substr(2);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        size_t i = std::stoul(std::string(digits));
        if (i >= e.fields.size()) return {};
        return {e.fields[i].value, e.fields[i].hidden, true};
    }
    return {};
}

void markUsed(Vault& v, const std::string& name, const std::string& at) {
    auto it = v.Entries.find(name);
    if (it == v.Entries.end()) return;
    std::string before = it->second.lastUsed;
    it->second.lastUsed = at;
    // The copy already happened; a failed save only loses the time stamp.
    if (!v.Save())
        if (auto again = v.Entries.find(name); again != v.Entries.end()) again->second.lastUsed = before;
}

void markUsed(Vault& v, const std::string& name) { markUsed(v, name, now()); }

itemListHooks& listHooks() {
    static itemListHooks hooks;
    return hooks;
}

ojson entryRows(const Vault& vault) {
    std::vector<std::pair<std::string, const std::string*>> order;
    order.reserve(vault.Entries.size());
    for (const auto& [name, _] : vault.Entries) order.emplace_back(foldCase(name), &name);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ojson list = ojson::array();
    for (const auto& [_, name] : order) list.push_back(summarize(*name, vault.Entries.at(*name)));
    return list;
}

ojson itemView(const std::string& name, const Entry& e) {
    ojson extra = ojson::object();
    ojson secrets = ojson::array();
    if (!e.password.empty()) secrets.push_back("password");
    for (const auto& [k, val] : e.extra) {
        if (!secretExtras.contains(k)) extra[k] = val;
        else if (!val.empty()) secrets.push_back("x:" + k);
    }
    ojson fields = ojson::array();
    for (const auto& f : e.fields) {
        ojson fv;
        fv["label"] = f.label;
        fv["hidden"] = f.hidden;
        if (!f.hidden && !f.value.empty()) fv["value"] = f.value;
        fv["hasValue"] = !f.value.empty();
        fields.push_back(std::move(fv));
    }
    ojson files = ojson::array();
    for (const auto& a : e.files)
        files.push_back(ojson{{"id", a.id}, {"name", a.name}, {"mime", a.mime}, {"size", a.size}, {"added", a.added}});
    ojson out;
    out["name"] = name;
    out["type"] = e.kind();
    out["username"] = e.username;
    out["url"] = e.url;
    out["notes"] = e.notes;
    out["extra"] = std::move(extra);
    out["secrets"] = std::move(secrets);
    out["fields"] = std::move(fields);
    out["favorite"] = e.favorite;
    out["created"] = e.created;
    out["updated"] = e.updated;
    out["pwChanged"] = e.pwChanged;
    out["historyCount"] = e.history.size();
    out["versionCount"] = e.versions.size();
    out["sub"] = subLine(e);
    out["codeCount"] = countLines(extraOf(e, "codes"));
    out["tags"] = e.tags;
    out["expires"] = e.expires;
    out["files"] = std::move(files);
    out["hasTotp"] = !extraOf(e, "totp").empty();
    return out;
}

Result<fieldRead> readField(Vault& v, const std::string& name, std::string_view key,
                            std::chrono::system_clock::time_point now) {
    auto found = findItem(v, name);
    if (!found) return std::unexpected(found.error());
    fieldRead f = fieldValue(key, **found, now);
    if (!f.ok) return refuse(ErrKind::invalid, "Unknown field");
    return f;
}

Status setFavorite(Vault& v, const std::string& name, bool on) {
    auto found = findItem(v, name);
    if (!found) return std::unexpected(found.error());
    auto edit = v.edit();
    edit.touch(name);
    (*found)->favorite = on;
    if (auto saved = edit.commit(); !saved) return std::unexpected(saved.error());
    return {};
}

}  // namespace zarn
