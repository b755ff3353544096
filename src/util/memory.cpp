#include "util/memory.h"

namespace zarn {

__attribute__((noinline)) void scrubStack() {
    // Deeper than any request handler's frames reach.
    char area[16 * 1024];
    wipeFast(area, sizeof area);
}

}  // namespace zarn
