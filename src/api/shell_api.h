#pragma once
#include <string>
#include <vector>

#include "api/api.h"

namespace zarn {

// "open-url", "scan-screen" and "open-startup-settings".
std::vector<Endpoint> shellEndpoints();

// The address to open for a text the page sent, or empty when it isn't an http(s) address.
std::string websiteAddress(const std::string& text);

}  // namespace zarn
