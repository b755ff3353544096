#pragma once
// Windows Hello unlock: the protected copy of the data key, the 7-day rule and the two endpoints.
#include "api/frame.h"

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

// "hello-unlock": opens the vault with the kept key after a Hello prompt (`mu` released while it is open).
Result<ojson> helloUnlockEndpoint(server& s, const NoRequest& r);

// "hello-enable": turns Hello unlock on (after a Hello prompt) or off; takes `mu` itself.
struct HelloEnableReq {
    bool on = false;
    static constexpr auto keys() { return std::tuple{key("on", &HelloEnableReq::on)}; }
};
Result<ojson> helloEnableEndpoint(server& s, const HelloEnableReq& r);

}  // namespace zarn
