#pragma once
// The browser extension's bridge: the discovery file, the "/bridge" route and saving logins from
// web pages. It exists only while browser fill is on.
#include <map>
#include <string>
#include <vector>

#include "bridge/bridge_req.h"
#include "bridge/site.h"
#include "api/api.h"
#include "api/routes_raw.h"
#include "api/server.h"

namespace zarn {

// Writes the extension's files when browser fill is on (`mu` held); errors are ignored.
void writeExtensionIfOn(server& s);
// Starts or stops the bridge to match the browser-fill setting (`mu` held).
void bridgeSetup(server& s);
// Deletes the bridge discovery file.
void removeBridgeFile();

// The login a page's username and password belong to: exact when the password is the same too.
struct savedLogin {
    std::string name;
    bool exact = false;
};
savedLogin findSaved(const Vault& v, const site& page, const std::string& username, const std::string& password);

// What "save" did: the item's name and one of "created", "updated", "unchanged".
struct savedResult {
    std::string name;
    std::string what;
};
// Keeps a login typed into a web page (`mu` held, vault open).
Result<savedResult> saveFromBrowser(server& s, const site& page, const bridgeReq& req);

// The answer to one authenticated bridge request; `status` is its HTTP status.
struct bridgeAnswer {
    int status = 200;
    ojson body;
};
bridgeAnswer bridgeDispatch(server& s, const bridgeReq& req);

// "/bridge".
std::map<std::string, RawRoute> bridgeRawRoutes();
// "open-extension".
std::vector<Endpoint> bridgeEndpoints();

}  // namespace zarn
