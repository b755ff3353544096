#pragma once
// The health report and breach check, the items' 2FA codes and the 2FA suggestions.
#include <string>

#include "api/frame.h"

namespace zarn {

// "health": the report of the open vault with the breach counts found so far.
Result<ojson> healthEndpoint(server& s, Vault& v, const NoRequest& r);

// "breach-check": collects the hashes under `mu`, looks them up without it, keeps the counts
// and answers the health report.
Result<ojson> breachCheckEndpoint(server& s, const NoRequest& r);

// "totp": the current code of one item.
struct TotpReq {
    std::string name;
    static constexpr auto keys() { return std::tuple{key("name", &TotpReq::name)}; }
};
Result<ojson> totpEndpoint(server& s, Vault& v, const TotpReq& r);

// "totp-all": the current code of every item with a readable 2FA secret.
Result<ojson> totpAllEndpoint(server& s, Vault& v, const NoRequest& r);

// "2fa-hints": the logins whose site offers 2FA but that hold no secret, when suggestions are on.
Result<ojson> twofaHintsEndpoint(server& s, Vault& v, const NoRequest& r);

// "2fa-update": downloads the directory unless the one kept is fresh and `on` does not force it;
// takes `mu` itself, not while it downloads.
struct TwofaUpdateReq {
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("on", &TwofaUpdateReq::on)}; }
};
Result<ojson> twofaUpdateEndpoint(server& s, const TwofaUpdateReq& r);

}  // namespace zarn
