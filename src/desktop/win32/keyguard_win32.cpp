// The Hello key copy under CryptProtectMemory: only this process can undo it, and the key that
// does lives with the system, not in our memory.
#include <windows.h>
#include <dpapi.h>

#include <cstdio>
#include <cstring>

#include "desktop/keyguard.h"
#include "desktop/keyguard_local.h"
#include "desktop/win32/keyguard_win32.h"

namespace zarn::win32 {

namespace {

using Fn = BOOL(WINAPI*)(LPVOID, DWORD, DWORD);

Result<crypto::SecretBytes> run(Fn fn, const char* what, crypto::ByteView in) {
    if (in.empty() || in.size() % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0)
        return fail("a protected key must be a multiple of 16 bytes long");
    crypto::SecretBytes copy(in);
    if (!fn(copy.data(), DWORD(copy.size()), CRYPTPROTECTMEMORY_SAME_PROCESS)) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s failed (error %lu)", what, GetLastError());
        return fail(buf);
    }
    return copy;
}

}  // namespace

Result<crypto::SecretBytes> cryptProtect(crypto::ByteView in) {
    return run(CryptProtectMemory, "CryptProtectMemory", in);
}

Result<crypto::SecretBytes> cryptUnprotect(crypto::ByteView in) {
    return run(CryptUnprotectMemory, "CryptUnprotectMemory", in);
}

}  // namespace zarn::win32

namespace zarn::desktop {

namespace {

// Wine's CryptProtectMemory succeeds and leaves the bytes as they were: a "protected" copy would be
// the key itself. Found out once with random bytes; then the in-process key stands in.
bool systemProtects() {
    static const bool works = [] {
        uint8_t probe[32];
        if (!crypto::randomBytes(probe)) return false;
        auto sealed = win32::cryptProtect(probe);
        bool ok = false;
        if (sealed && std::memcmp(sealed->data(), probe, sizeof probe) != 0) {
            auto back = win32::cryptUnprotect(*sealed);
            ok = back && std::memcmp(back->data(), probe, sizeof probe) == 0;
        }
        crypto::wipe(probe, sizeof probe);
        return ok;
    }();
    return works;
}

}  // namespace

Result<crypto::SecretBytes> protectKey(crypto::ByteView plain) {
    if (plain.empty() || plain.size() % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0)
        return fail("a protected key must be a multiple of 16 bytes long");
    return systemProtects() ? win32::cryptProtect(plain) : local::protect(plain);
}

Result<crypto::SecretBytes> unprotectKey(crypto::ByteView sealed) {
    return systemProtects() ? win32::cryptUnprotect(sealed) : local::unprotect(sealed);
}

void endKeyProtection() { local::end(); }

std::string keyProtectionKind() { return systemProtects() ? "CryptProtectMemory" : "in-process key"; }

}  // namespace zarn::desktop
