#pragma once
// The breach check: the first five hex digits of each password's SHA-1 go to a range service;
// the counts it lists for the full hashes stay in memory for the health report.
#include <map>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarn {

class Vault;

// What the last checks found, kept for the session's lifetime (guarded by the vault lock).
struct BreachState {
    std::map<std::string, int> counts;  // by the password's SHA-1, 40 upper-case hex digits
    std::string checkedAt;              // when the last check answered; empty before one did
};

// The range endpoint's base address: ZARN_HIBP_URL when set and not empty, else the public one.
std::string breachBase();

// The distinct SHA-1 hashes of the vault's checkable passwords, sorted.
std::vector<std::string> passwordHashes(const Vault& v);

// Looks up every hash (40 upper-case hex digits) with one request per distinct prefix, at most
// four at once. The counts of the prefixes that answered; an error only when none did.
Result<std::map<std::string, int>> lookUpHashes(const std::vector<std::string>& hashes, const std::string& base);

// Adds what a check found, answered at `at`.
void recordBreaches(BreachState& state, const std::map<std::string, int>& found, std::string at);

}  // namespace zarn
