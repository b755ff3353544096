#pragma once
#include <vector>

#include "api/api.h"

namespace zarn {

// "health" (under `mu`) and "breach-check" (takes `mu` itself, not while the network is busy).
std::vector<Endpoint> healthEndpoints();

}  // namespace zarn
