#include "desktop/keyguard_local.h"

#include <cstring>
#include <mutex>

#include "util/memory.h"

namespace zarn::desktop::local {

namespace {

constexpr size_t pageBytes = 4096;
constexpr const char* aad = "zarn hello key";

std::mutex keyMu;
uint8_t* processKey = nullptr;  // gcmKeyLen bytes at the start of one pinned page

// The process key, made on first use; nullptr when no memory could be pinned or no random read.
const uint8_t* keyLocked() {
    if (processKey) return processKey;
    auto* page = static_cast<uint8_t*>(lockedAlloc(pageBytes));
    if (!page) return nullptr;
    if (!crypto::randomBytes({page, crypto::gcmKeyLen})) {
        lockedFree(page, pageBytes);
        return nullptr;
    }
    processKey = page;
    return processKey;
}

}  // namespace

Result<crypto::SecretBytes> protect(crypto::ByteView plain) {
    uint8_t nonce[crypto::gcmNonceLen];
    if (!crypto::randomBytes(nonce)) return fail("couldn't read the random source");
    Result<crypto::Bytes> sealed;
    {
        std::lock_guard l(keyMu);
        const uint8_t* key = keyLocked();
        if (!key) return fail("couldn't pin memory for the protection key");
        sealed = crypto::aesGcmSeal({key, crypto::gcmKeyLen}, nonce, plain, crypto::view(aad));
    }
    if (!sealed) return std::unexpected(sealed.error());
    crypto::SecretBytes out(sizeof nonce + sealed->size());
    std::memcpy(out.data(), nonce, sizeof nonce);
    std::memcpy(out.data() + sizeof nonce, sealed->data(), sealed->size());
    crypto::wipe(*sealed);
    return out;
}

Result<crypto::SecretBytes> unprotect(crypto::ByteView sealed) {
    if (sealed.size() < crypto::gcmNonceLen + crypto::gcmTagLen) return fail("the protected key is damaged");
    std::lock_guard l(keyMu);
    if (!processKey) return fail("the protection key is gone");
    return crypto::aesGcmOpen({processKey, crypto::gcmKeyLen}, sealed.first(crypto::gcmNonceLen),
                              sealed.subspan(crypto::gcmNonceLen), crypto::view(aad));
}

void end() {
    std::lock_guard l(keyMu);
    lockedFree(processKey, pageBytes);
    processKey = nullptr;
}

}  // namespace zarn::desktop::local
