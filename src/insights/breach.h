#pragma once
// The breach check: the first five hex digits of each password's SHA-1 go to a range service;
// the counts it lists for the full hashes stay in the server's memory.
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "net/http.h"

namespace zarn {

// The range endpoint's base address: ZARN_HIBP_URL when set and not empty, else the public one.
std::string breachBase();

// Looks up every hash (40 upper-case hex digits) with one request per distinct prefix, at most
// four at once. The counts of the prefixes that answered; an error only when none did.
Result<std::map<std::string, int>> lookUpHashes(const std::vector<std::string>& hashes, const std::string& base);

// "breach-check": collects the hashes under `mu`, looks them up without it, stores the counts
// and answers the health report.
Result<ojson> breachCheck(server& s, const ApiReq& r);

}  // namespace zarn
