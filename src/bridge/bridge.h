#pragma once
// The browser extension's bridge. Until browser fill lands these do nothing: there is no bridge
// file and no extension on disk.
#include "core/server.h"

namespace zarn {

// Writes the extension's files when browser fill is on (`mu` held).
void writeExtensionIfOn(server& s);
// Starts or stops the bridge to match the browser-fill setting (`mu` held).
void bridgeSetup(server& s);
// Deletes the bridge discovery file.
void removeBridgeFile();
// Native-messaging host mode: relays between the extension and the running application.
int runNativeHost(const std::string& origin);

}  // namespace zarn
