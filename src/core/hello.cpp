#include "core/hello.h"

#include "crypto/crypto.h"

namespace zarn {

void rememberForHello(server& s) { s.masterAt = s.now(); }

void forgetHello(server& s) {
    crypto::wipe(s.helloKey);
    s.helloKey.clear();
}

}  // namespace zarn
