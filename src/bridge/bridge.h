#pragma once
// The browser extension's bridge: what it answers an authenticated request and how it keeps a
// login typed into a web page. It exists only while browser fill is on.
#include <string>

#include "bridge/bridge_req.h"
#include "bridge/bridge_state.h"
#include "bridge/site.h"
#include "items/item.h"
#include "util/clock.h"
#include "util/error.h"

namespace zarn {

class Vault;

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
// Keeps a login typed into a web page. `wrote` says whether it came to writing the item, which
// counts as use of the vault even when the write fails.
Result<savedResult> saveFromBrowser(Vault& v, const site& page, const bridgeReq& req, Clock& clock, bool& wrote);

// The answer to one authenticated bridge request, and what it did to the vault: `active` when it
// counts as use of the open vault, `itemsChanged` when the item list changed.
struct bridgeAnswer {
    ojson body;
    bool active = false;
    bool itemsChanged = false;
};
// An unknown request is refused as invalid; a failure to generate is a failure. `v` is null while
// the vault is locked.
Result<bridgeAnswer> bridgeDispatch(bridgeState& st, Vault* v, const bridgeReq& req, Clock& clock);

}  // namespace zarn
