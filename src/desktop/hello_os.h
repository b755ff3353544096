#pragma once
// Windows Hello: whether this PC can verify its user, and the prompt that does. The Linux build has
// no Hello: it is never available there.
#include <string>

#include "util/error.h"

namespace zarn::desktop {

// Whether a PIN, fingerprint or face is set up for this user; asked once, on a thread of its own.
bool helloAvailable();
// Shows the prompt with `message`, owned by the app window (or the tray's hidden window), and
// waits for the user: true when verified, false when not or cancelled; an error when it couldn't.
Result<bool> helloVerify(const std::string& message);

}  // namespace zarn::desktop
