#include "items/export.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "util/utf8.h"

namespace zarn {

const std::vector<std::string> csvHeader = {
    "name",
    "url",
    "username",
    "password",
    "note",
    "type",
    "cardholder",
    "card_number",
    "expiry",
    "cvv",
    "pin",
    "wifi_ssid",
    "wifi_security",
    "backup_codes",
    "custom_fields",
    "tags",
    "totp",
    "reminder",
    "ssh_public_key",
    "ssh_private_key",
    "product",
    "license_key",
    "purchased",
    "document_type",
    "full_name",
    "document_number",
    "country",
    "issued",
    "document_expires",
};

namespace {

// Extra keys of the columns after "type" that hold one extra each, in column order; "" marks
// the columns filled otherwise.
const char* const kColumnExtras[] = {
    "cardholder", "number",  "expiry",   "cvv",       "pin",     "ssid",    "security",   "codes",
    "",           "",        "totp",     "",          "pubkey",  "privkey", "product",    "licensekey",
    "purchased",  "doctype", "fullname", "docnumber", "country", "issued",  "docexpires",
};
constexpr size_t kCustomColumn = 8, kTagsColumn = 9;

// A spreadsheet reads a cell literally only when it is quoted in these cases.
bool needsQuotes(std::string_view cell) {
    if (cell.empty()) return false;
    if (cell == "\\.") return true;
    if (cell.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    size_t i = 0;
    return isSpace(nextCodePoint(cell, i));
}

void appendCell(crypto::SecretString& out, std::string_view cell) {
    if (!needsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string fieldsJSON(const std::vector<Field>& fields) {
    if (fields.empty()) return {};
    ojson list = ojson::array();
    for (const auto& f : fields) {
        ojson one{{"label", f.label}, {"value", f.value}};
        if (f.hidden) one["hidden"] = true;
        list.push_back(std::move(one));
    }
    std::string raw = list.dump(-1, ' ', false, ojson::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    crypto::wipe(raw);
    return out;
}

std::string joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

void appendRow(crypto::SecretString& out, const std::string& name, const Entry& e) {
    auto extra = [&](const char* key) -> std::string_view {
        auto it = e.extra.find(key);
        return it == e.extra.end() ? std::string_view() : std::string_view(it->second);
    };
    const std::string kind = e.kind();
    appendCell(out, name);
    for (std::string_view cell : {std::string_view(e.url), std::string_view(e.username), std::string_view(e.password),
                                  std::string_view(e.notes), std::string_view(kind)}) {
        out += ',';
        appendCell(out, cell);
    }
    std::string custom = fieldsJSON(e.fields);
    std::string tags = joinTags(e.tags);
    for (size_t i = 0; i < std::size(kColumnExtras); ++i) {
        out += ',';
        std::string_view key(kColumnExtras[i]);
        if (!key.empty()) appendCell(out, extra(kColumnExtras[i]));
        else if (i == kCustomColumn) appendCell(out, custom);
        else if (i == kTagsColumn) appendCell(out, tags);
        else appendCell(out, e.expires);
    }
    crypto::wipe(custom);
    out += '\n';
}

// The items in the order of their folded names; equal ones keep the map's order.
std::vector<const std::pair<const std::string, Entry>*> sortedItems(const std::map<std::string, Entry>& items) {
    std::vector<std::pair<std::string, const std::pair<const std::string, Entry>*>> keyed;
    keyed.reserve(items.size());
    for (const auto& item : items) keyed.emplace_back(foldCase(item.first), &item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const std::pair<const std::string, Entry>*> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}

}  // namespace

crypto::SecretString exportCSV(const std::map<std::string, Entry>& items) {
    crypto::SecretString out = "\xEF\xBB\xBF";
    for (size_t i = 0; i < csvHeader.size(); ++i) {
        if (i) out += ',';
        out += csvHeader[i];
    }
    out += '\n';
    for (const auto* item : sortedItems(items)) appendRow(out, item->first, item->second);
    return out;
}

}  // namespace zarn
