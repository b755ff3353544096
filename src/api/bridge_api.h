#pragma once
// The browser bridge as the application serves it: its discovery file, the "/bridge" route and
// the page's "open-extension".
#include <map>
#include <string>

#include "api/frame.h"
#include "api/routes_raw.h"

namespace zarn {

// Writes the extension's files when browser fill is on (`mu` held); errors are ignored.
void writeExtensionIfOn(server& s);
// Starts or stops the bridge to match the browser-fill setting (`mu` held).
void bridgeSetup(server& s);

// "/bridge".
std::map<std::string, RawRoute> bridgeRawRoutes();

// "open-extension": writes the extension's files and shows their folder.
Result<ojson> openExtensionEndpoint(server& s, Vault& v, const NoRequest& r);

}  // namespace zarn
