/*
 * Builds two table entries whose handlers first get the open vault through unlocked, return its
 * error if that fails, and otherwise pass the vault on to the matching endpoint function.
 */
#include "api/totp_api.h"

namespace zarn {

std::vector<Endpoint> totpEndpoints() {
    return {
        {"totp", false,
         [](server& s, const ApiReq& r) -> Result<ojson> {
             auto v = unlocked(s);
             if (!v) return std::unexpected(v.error());
             return totpEndpoint(s, **v, TotpReq{r.Name});
         }},
        {"totp-all", false,
         [](server& s, const ApiReq&) -> Result<ojson> {
             auto v = unlocked(s);
             if (!v) return std::unexpected(v.error());
             return totpAllEndpoint(s, **v, NoRequest{});
         }},
    };
}

}  // namespace zarn
