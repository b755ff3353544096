/*
 * Creates the application object, still locked, with its settings loaded and a random session
 * value, and makes such values.
 */
#include "api/server.h"

#include <array>
#include <cstdlib>

#include "crypto/crypto.h"
#include "desktop/desktop.h"
#include "util/hex.h"

namespace zarn {

std::string randomToken() {
    std::array<uint8_t, 32> b{};
    if (!crypto::randomBytes(b)) {
        desktop::showError("Zarn could not read the system's random source.");
        std::exit(1);
    }
    return hexLower(b);
}

std::unique_ptr<server> newServer(const std::string& vaultPath) {
    auto s = std::make_unique<server>();
    s->path = vaultPath;
    s->st = loadSettings(vaultPath);
    s->session = randomToken();
    // Counts the start as a ping, so the time since the last one is measured from here.
    s->lastPing = s->now();
    return s;
}

}  // namespace zarn
