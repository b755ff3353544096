#pragma once
// Locking, the event fan-out, showing the window and the orderly end of the process.
#include <string>

#include "api/server.h"

namespace zarn {

// With `mu` held: wipe and forget the open vault, tell the pages unless the reason is "replaced".
void lockWith(server& s, const std::string& reason);
// With `mu` held: hand a text to every event stream without waiting; full queues drop it.
void broadcast(server& s, const std::string& text);
// Brings the app window to the front, or opens a new one.
void openOrFocus(server& s);
// Ends the process; only the first call does anything.
void shutdown(server& s);

}  // namespace zarn
