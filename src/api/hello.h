#pragma once
// Windows Hello unlock: the protected copy of the data key, the 7-day rule and the two endpoints.
#include <vector>

#include "api/api.h"

namespace zarn {

// After every proof of the master password or recovery code (`mu` held): the proof's time, and
// the protected key copy when Hello is on, available and a vault is open.
void rememberForHello(server& s);
// Hello unlock can be offered now: on, available, a key kept, and under 7 days since the password.
bool helloReady(server& s);
// Wipes and drops the Hello copy of the data key.
void forgetHello(server& s);
// Asks on a task of its own whether this PC has Windows Hello and stores the answer under `mu`.
void probeHello(server& s);

// hello-unlock and hello-enable.
std::vector<Endpoint> helloEndpoints();

}  // namespace zarn
