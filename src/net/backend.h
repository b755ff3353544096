#pragma once
// What a platform backend does: one request, no redirects followed, within a deadline and a size cap.
#include <chrono>

#include "net/http.h"
#include "net/url.h"

namespace zarn::net {

// Fills status, reason, headers and body; errTimedOut, errTooLarge and errCutOff as the errors say.
Result<response> fetchOnce(const url& u, const std::vector<header>& headers,
                           std::chrono::steady_clock::time_point deadline, size_t maxBytes);

// The standard phrase of a status code, for answers that carry none (empty when unknown).
std::string_view standardReason(int status);

}  // namespace zarn::net
