#include "util/memory.h"

#include "crypto/secret_bytes.h"

namespace zarn {

__attribute__((noinline)) void scrubStack() {
    // Deeper than any request handler's frames reach.
    char area[48 * 1024];
    crypto::wipe(area, sizeof area);
}

}  // namespace zarn
