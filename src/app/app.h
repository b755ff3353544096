#pragma once
#include <string>
#include <vector>

namespace zarn {

// The whole process: native-host mode, or the application until it is told to end.
int runApp(const std::vector<std::string>& args);

}  // namespace zarn
