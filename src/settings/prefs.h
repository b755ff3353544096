#pragma once
// The preferences view the page receives and the endpoints that change preferences.
#include <vector>

#include "api/api.h"

namespace zarn {

// The 20-key preferences object of the status answer, set-prefs and hello-enable. Needs `mu`.
ojson prefsView(server& s);

// set-theme, set-mode and set-prefs: each needs the unlocked vault.
std::vector<Endpoint> settingsEndpoints();

// The endpoints' work once the vault is known to be unlocked: checks first, then the changes.
Result<ojson> applyTheme(server& s, const ApiReq& req);
Result<ojson> applyMode(server& s, const ApiReq& req);
Result<ojson> applyPrefs(server& s, const ApiReq& req);

}  // namespace zarn
