#pragma once
// The system's in-process memory protection, for the key guard and its tests.
#include "crypto/crypto.h"
#include "util/error.h"

namespace zarn::win32 {

// CryptProtectMemory / CryptUnprotectMemory (same process) on a copy of `in`.
Result<crypto::SecretBytes> cryptProtect(crypto::ByteView in);
Result<crypto::SecretBytes> cryptUnprotect(crypto::ByteView in);

}  // namespace zarn::win32
