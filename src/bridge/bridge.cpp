#include "bridge/bridge.h"

namespace zarn {

void writeExtensionIfOn(server&) {}
void bridgeSetup(server& s) { s.bridgeToken.clear(); }
void removeBridgeFile() {}
int runNativeHost(const std::string&) { return 0; }

}  // namespace zarn
