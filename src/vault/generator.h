#pragma once
// Random passwords.
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.h"

namespace zarn {

// A password of `length` characters (clamped to 8..128) drawn uniformly from lower-case letters,
// capitals, digits and, with `symbols`, 23 punctuation marks; every class appears at least once.
Result<std::string> generatePassword(int64_t length, bool symbols);

}  // namespace zarn
