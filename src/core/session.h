#pragma once
#include <vector>

#include "core/api.h"

namespace zarn {

// status and the other endpoints that carry the vault through its session.
std::vector<Endpoint> sessionEndpoints();

// The status object the page reads at start and after every lock.
ojson statusView(server& s);

}  // namespace zarn
