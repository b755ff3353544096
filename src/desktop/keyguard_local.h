#pragma once
// Key protection by a random AES-256 key of this process, kept in memory the system may not swap
// out; the Linux build's protection, and the Windows build's when CryptProtectMemory does nothing.
#include "crypto/crypto.h"
#include "util/error.h"

namespace zarn::desktop::local {

// Nonce, then the key sealed with AES-256-GCM under the process key (made on first use).
Result<crypto::SecretBytes> protect(crypto::ByteView plain);
Result<crypto::SecretBytes> unprotect(crypto::ByteView sealed);
// Wipes and releases the process key; the next protect makes a new one.
void end();

}  // namespace zarn::desktop::local
