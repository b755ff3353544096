#pragma once
// "totp" and "totp-all" in the shared-record form, for callers not yet on callRoute; they go with
// that form. The routes themselves are in api/insights_api.h.
#include <vector>

#include "api/api.h"
#include "api/insights_api.h"

namespace zarn {

std::vector<Endpoint> totpEndpoints();

}  // namespace zarn
