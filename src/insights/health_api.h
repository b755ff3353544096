#pragma once
#include <vector>

#include "core/api.h"

namespace zarn {

// "health" (under `mu`) and "breach-check" (takes `mu` itself, not while the network is busy).
std::vector<Endpoint> healthEndpoints();

}  // namespace zarn
