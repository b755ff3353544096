#pragma once
// The browser profile preferences that turn off the browser's own password saving and autofill.
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace zarn::desktop {

// Fixed overrides applied to the app window's profile, every value false.
const nlohmann::json& windowPrefs();
// Deep merge of `src` into `dst`: objects merge, other values replace.
void mergePrefs(nlohmann::json& dst, const nlohmann::json& src);
// Overlays windowPrefs on <profile>/Default/Preferences.
Status ensureWindowPrefs(const std::string& profileDir);
// The ten arguments the browser gets for the app window.
std::vector<std::string> browserArgs(const std::string& url, const std::string& profileDir);
// Removes what would make the browser reopen earlier tabs, and the legacy profile; errors ignored.
void cleanProfile(const std::string& localAppData);

}  // namespace zarn::desktop
