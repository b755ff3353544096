#pragma once
// What a platform backend does: one request, no redirects followed, within a deadline and a size cap.
#include <chrono>

#include "net/http.h"
#include "net/url.h"

namespace zarn::net {

// Fills status, reason, headers and body; errTimedOut, errTooLarge and errCutOff as the errors say.
// `o` gives the size cap, the connection check, the connect time-out and the proxy rule.
Result<response> fetchOnce(const url& u, const std::vector<header>& headers,
                           std::chrono::steady_clock::time_point deadline, const options& o);

// The test resolver's answer for `host`, empty when none is set or it has none.
std::vector<std::string> testResolve(const std::string& host);

// The standard phrase of a status code, for answers that carry none (empty when unknown).
std::string_view standardReason(int status);

}  // namespace zarn::net
