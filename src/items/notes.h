#pragma once
// Replacing an item's notes alone, as ticking a check-list box in the detail does.
#include <string>

#include "util/clock.h"
#include "util/error.h"

namespace zarn {

class Vault;

// Replaces the named item's notes, up to one mebibyte, and saves.
Status setNotes(Vault& v, const std::string& name, const std::string& notes, Clock& clock);

}  // namespace zarn
