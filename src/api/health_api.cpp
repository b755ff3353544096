#include "api/health_api.h"

#include "insights/breach.h"
#include "insights/health.h"

namespace zarn {

namespace {

Result<ojson> healthEndpoint(server& s, const ApiReq&) {
    auto v = unlocked(s);
    if (!v) return std::unexpected(v.error());
    return healthReport(s, **v);
}

}  // namespace

std::vector<Endpoint> healthEndpoints() {
    return {
        {"health", false, healthEndpoint},
        {"breach-check", true, breachCheck},
    };
}

}  // namespace zarn
