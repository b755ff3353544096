// G with SSE2 and AVX2, compiled for those instruction sets only inside the functions that use
// them, so the rest of the program runs on any x86-64 processor.
#include "vault/argon2_compress.h"

namespace zarn {

// Filled in below with the vector code; until then they fall back to the portable G.
void compressBlocksSse2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    compressBlocksPortable(out, x, y, xorInto);
}
void compressBlocksAvx2(a2block& out, const a2block& x, const a2block& y, bool xorInto) {
    compressBlocksPortable(out, x, y, xorInto);
}

}  // namespace zarn
