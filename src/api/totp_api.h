#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "items/item.h"

namespace zarn {

// "totp" and "totp-all".
std::vector<Endpoint> totpEndpoints();

// The current code of every item with a readable 2FA secret, at one moment, sorted by the
// lower-case name; items whose secret does not parse are left out.
ojson codeViews(const std::map<std::string, Entry>& items, std::chrono::sys_seconds at);

}  // namespace zarn
