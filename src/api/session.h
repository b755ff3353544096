#pragma once
#include <vector>

#include "api/api.h"

namespace zarn {

// status and the other endpoints that carry the vault through its session.
std::vector<Endpoint> sessionEndpoints();

// The status object the page reads at start and after every lock.
ojson statusView(server& s);

// One more wrong secret: wait half a second per failure in a row, at most 5 seconds (`mu` held,
// so parallel guesses wait too).
void slowDown(server& s);

}  // namespace zarn
