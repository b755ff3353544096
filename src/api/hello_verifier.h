#pragma once
// The Windows Hello prompt as the server sees it: the system's, or a test's stand-in.
#include <string>

#include "util/error.h"

namespace zarn {

class HelloVerifier {
public:
    virtual ~HelloVerifier() = default;
    // Shows the prompt and waits: true when the user was verified, false when not (or cancelled).
    virtual Result<bool> verify(const std::string& message) = 0;
};

// The system's prompt (desktop::helloVerify).
HelloVerifier& systemHelloVerifier();

}  // namespace zarn
