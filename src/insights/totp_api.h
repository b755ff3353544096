#pragma once
// The one-time-code endpoints: the current code of one item and of every item.
#include <vector>

#include "core/api.h"

namespace zarn {

// totp, totp-all.
std::vector<Endpoint> totpEndpoints();

}  // namespace zarn
