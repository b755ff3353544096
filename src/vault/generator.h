#pragma once
// Random passwords, and the endpoint that hands them to the page.
#include <cstdint>
#include <string>
#include <vector>

#include "core/api.h"
#include "util/error.h"

namespace zarn {

// A password of `length` characters (clamped to 8..128) drawn uniformly from lower-case letters,
// capitals, digits and, with `symbols`, 23 punctuation marks; every class appears at least once.
Result<std::string> generatePassword(int64_t length, bool symbols);

// "generate": {"password": ...} from Length and Symbols; needs no open vault and is not activity.
std::vector<Endpoint> generatorEndpoints();

}  // namespace zarn
