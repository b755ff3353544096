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

}  // namespace zarn
