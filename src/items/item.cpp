#include "items/item.h"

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

std::string Entry::kind() const { return type.empty() ? "login" : type; }

bool Entry::hasCheckablePassword() const {
    std::string k = kind();
    return (k == "login" || k == "wifi") && !password.empty();
}

}  // namespace zarn
