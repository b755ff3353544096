#pragma once
#include <string>

namespace zarn::desktop {

// The first executable of that name in the folders of PATH, or empty.
std::string findOnPath(const std::string& name);

}  // namespace zarn::desktop
