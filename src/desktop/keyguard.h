#pragma once
// The data key's copy that waits in memory for Windows Hello, encrypted so that it is useless to
// anything but this process: CryptProtectMemory on Windows, a random key of this process in pinned
// memory on Linux (and wherever the system's protection does nothing). One file per platform.
#include <string>

#include "crypto/crypto.h"
#include "util/error.h"

namespace zarn::desktop {

// An encrypted copy of `plain` (a non-empty multiple of 16 bytes); `plain` is never changed.
Result<crypto::SecretBytes> protectKey(crypto::ByteView plain);
// The plain bytes of a copy made by protectKey in this process.
Result<crypto::SecretBytes> unprotectKey(crypto::ByteView sealed);
// Wipes this process's protection key at exit: copies made before no longer open.
void endKeyProtection();
// Which protection is in use, for the tests to report: "CryptProtectMemory" or "in-process key".
std::string keyProtectionKind();

}  // namespace zarn::desktop
