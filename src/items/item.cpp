#include "items/item.h"

#include <vector>

#include "crypto/crypto.h"
#include "util/hex.h"

namespace zarn {

const std::set<std::string, std::less<>> itemTypes = {
    "login", "note", "wifi", "card", "codes", "sshkey", "apikey", "license", "identity",
};

const std::set<std::string, std::less<>> allowedExtras = {
    "ssid",    "security", "cardholder", "number",   "expiry",   "cvv",     "pin",
    "codes",   "totp",     "pubkey",     "privkey",  "product",  "licensekey",
    "purchased", "doctype", "fullname",  "docnumber", "country", "issued",  "docexpires",
};

const std::set<std::string, std::less<>> secretExtras = {
    "number", "cvv", "pin", "codes", "totp", "privkey", "licensekey", "docnumber",
};

Result<std::string> randHex(size_t bytes) {
    std::vector<uint8_t> b(bytes);
    if (auto r = crypto::randomBytes(b); !r) return std::unexpected(r.error());
    return hexLower(b);
}

std::string Entry::kind() const { return type.empty() ? "login" : type; }

bool Entry::hasCheckablePassword() const {
    std::string k = kind();
    return (k == "login" || k == "wifi") && !password.empty();
}

namespace {
void wipeText(std::string& s) { crypto::wipe(s.data(), s.size()); }
void wipeTexts(std::vector<std::string>& v) {
    for (auto& s : v) wipeText(s);
}
void wipeMap(std::map<std::string, std::string>& m) {
    for (auto& [k, v] : m) wipeText(v);
}
void wipeFields(std::vector<Field>& fields) {
    for (auto& f : fields) wipeText(f.label), wipeText(f.value);
}
}  // namespace

void wipeEntry(Entry& e) {
    for (auto* s : {&e.type, &e.username, &e.password, &e.url, &e.notes, &e.lastUsed, &e.pwChanged, &e.expires,
                    &e.created, &e.updated})
        wipeText(*s);
    wipeMap(e.extra);
    wipeFields(e.fields);
    for (auto& h : e.history) wipeText(h.password), wipeText(h.changedAt);
    wipeTexts(e.tags);
    for (auto& a : e.files) {
        wipeText(a.name), wipeText(a.mime);
        crypto::wipe(a.data.data(), a.data.size());
    }
    for (auto& v : e.versions) {
        for (auto* s : {&v.at, &v.name, &v.username, &v.url, &v.notes, &v.expires}) wipeText(*s);
        wipeMap(v.extra);
        wipeFields(v.fields);
        wipeTexts(v.tags);
    }
}

}  // namespace zarn
