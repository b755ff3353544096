#pragma once
// The one application object: everything that lives longer than a request.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "api/hello_verifier.h"
#include "api/signal.h"
#include "bridge/bridge_state.h"
#include "crypto/secret_bytes.h"
#include "icons/icons.h"
#include "insights/breach.h"
#include "insights/twofa.h"
#include "settings/settings.h"
#include "util/clock.h"

namespace zarn {

class Vault;

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct server {
    std::mutex mu;             // guards every other field and the open vault
    std::string path;          // the vault file in use
    std::shared_ptr<Vault> v;  // none means locked
    settings st;
    MonoTime lastActive{};
    MonoTime lastPing{};
    MonoTime byeAt{};  // zero when unset
    int fails = 0;
    std::string launchToken;
    bool tokenUsed = false;
    std::string session;
    std::string host;
    std::set<std::shared_ptr<EventChannel>> clients;
    bool trayOK = false;
    bool hotkeyOK = false;
    MonoTime lastConflictScan{};
    bridgeState bridge;
    std::string pendingRestore;
    BreachState breach;
    TwoFAState twofa;  // has its own lock: read while a download runs
    IconState icons;
    bool helloAvail = false;
    crypto::SecretBytes helloKey;  // the data key under desktop::protectKey; empty when none
    MonoTime masterAt{};           // last proof of the master password (zero: none yet)
    WallTime masterWall{};         // the same moment on the wall clock, which also counts sleep
    DoneSignal done;
    std::once_flag once;

    Clock* clock = &systemClock();
    HelloVerifier* hello = &systemHelloVerifier();
    MonoTime now() const { return clock->mono(); }
};

// A new server for the vault at `vaultPath`, with the settings beside it and a fresh session value.
std::unique_ptr<server> newServer(const std::string& vaultPath);

// 64 lowercase hexadecimal characters from 32 random bytes; a failing random source ends the process.
std::string randomToken();

}  // namespace zarn
