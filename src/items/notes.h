#pragma once
// Replacing an item's notes alone, as ticking a check-list box in the detail does.
#include <vector>

#include "api/api.h"

namespace zarn {

// set-notes.
std::vector<Endpoint> notesEndpoints();

}  // namespace zarn
