#pragma once
// Website icons: the ones the vault keeps, and fetching them from the sites.
#include "api/frame.h"

namespace zarn {

// "icons": the stored icons by host, base64 PNG; none while website icons are off.
Result<ojson> iconsEndpoint(server& s, Vault& v, const NoRequest& r);

// "icons-fetch": fetches the icons of hosts not checked lately (every host when `on`), one fetch
// at a time; takes `mu` itself, not while it fetches.
struct IconsFetchReq {
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("on", &IconsFetchReq::on)}; }
};
Result<ojson> iconsFetchEndpoint(server& s, const IconsFetchReq& r);

}  // namespace zarn
