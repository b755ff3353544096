#pragma once
#include <vector>

#include "core/api.h"

namespace zarn {

// "copy-text" and "paste".
std::vector<Endpoint> clipboardEndpoints();

// The clipboardSeconds setting: one of 10, 20, 30, 60 and 90, else 20.
int clipboardSeconds(const settings& st);

}  // namespace zarn
