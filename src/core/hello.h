#pragma once
// The Windows Hello copy of the data key. Hello unlock is not offered yet, so no copy is kept.
#include "core/server.h"

namespace zarn {

// After the master password (or recovery code) opened the vault: keep what Hello unlock needs.
void rememberForHello(server& s);
// Wipes and drops the Hello copy of the data key.
void forgetHello(server& s);

}  // namespace zarn
