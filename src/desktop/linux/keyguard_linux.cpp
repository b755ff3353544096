// Linux has no system memory protection for one process: the in-process key does the work.
#include "desktop/keyguard.h"

#include "desktop/keyguard_local.h"

namespace zarn::desktop {

namespace {
Status checkLength(crypto::ByteView b) {
    if (b.empty() || b.size() % 16 != 0) return fail("a protected key must be a multiple of 16 bytes long");
    return {};
}
}  // namespace

Result<crypto::SecretBytes> protectKey(crypto::ByteView plain) {
    if (auto ok = checkLength(plain); !ok) return std::unexpected(ok.error());
    return local::protect(plain);
}

Result<crypto::SecretBytes> unprotectKey(crypto::ByteView sealed) { return local::unprotect(sealed); }

void endKeyProtection() { local::end(); }

std::string keyProtectionKind() { return "in-process key"; }

}  // namespace zarn::desktop
