#pragma once
// Native-messaging host mode: the browser starts this program with the extension's origin and
// exchanges length-prefixed JSON with it; each message is relayed to the running application.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_req.h"
#include "util/error.h"

namespace zarn {

// Where the host reads and writes: bytes read (0 at end of input, -1 on error), and a whole write.
struct nativeIO {
    std::function<long(char*, size_t)> read;
    std::function<bool(std::string_view)> write;
};

inline const Error errEndOfInput{"end of input", ErrKind::endOfInput};

// One framed message: its bytes, errEndOfInput when the input ended (also inside the length
// prefix), "message too large" past 65,536 bytes, or a read error.
Result<std::string> readNative(const nativeIO& io);
// Writes one framed JSON message.
bool writeNative(const nativeIO& io, const nlohmann::ordered_json& value);

// Sends one request on to the application named by `bridge.json` and gives what to answer.
nlohmann::ordered_json relay(const bridgeReq& req);

// Starts the application from the host (the alias when packaged, else this executable).
Status startZarn();

// The host's loop for the caller `origin`; none when the input ended cleanly.
Status runNativeHost(const nativeIO& io, const std::string& origin);
// The same on the process's standard input and output; the process's exit code.
int runNativeHost(const std::string& origin);

}  // namespace zarn
