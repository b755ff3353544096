#include "items/item.h"

#include <vector>

#include "crypto/crypto.h"
#include "util/hex.h"

namespace zarn {

const std::set<std::string, std::less<>> itemTypes = {
    "login", "note", "wifi", "card", "codes", "sshkey", "apikey", "license", "identity",
};

const std::set<std::string, std::less<>> allowedExtras = {
    "ssid",    "security", "cardholder", "number",  "expiry",  "cvv",        "pin",
    "codes",   "totp",     "pubkey",     "privkey", "product", "licensekey", "purchased",
    "doctype", "fullname", "docnumber",  "country", "issued",  "docexpires",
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
    forEachField([&](const char*, auto member, written, edited) {
        auto& v = e.*member;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) wipeText(v);
        else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) wipeMap(v);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) wipeTexts(v);
        else if constexpr (std::is_same_v<T, std::vector<Field>>) wipeFields(v);
        else if constexpr (std::is_same_v<T, std::vector<PwHistory>>) {
            for (auto& h : v) wipeText(h.password), wipeText(h.changedAt);
        } else if constexpr (std::is_same_v<T, std::vector<Attachment>>) {
            for (auto& a : v) {
                wipeText(a.name), wipeText(a.mime);
                crypto::wipe(a.data.data(), a.data.size());
            }
        } else if constexpr (std::is_same_v<T, std::vector<itemVersion>>) {
            for (auto& ver : v) {
                for (auto* s : {&ver.at, &ver.name, &ver.username, &ver.url, &ver.notes, &ver.expires}) wipeText(*s);
                wipeMap(ver.extra);
                wipeFields(ver.fields);
                wipeTexts(ver.tags);
            }
        } else if constexpr (std::is_same_v<T, std::optional<itemLook>>) {
            if (v) crypto::wipe(v->png.data(), v->png.size());
        }
    });
}

}  // namespace zarn
