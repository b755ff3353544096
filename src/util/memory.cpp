#include "util/memory.h"

#include <cstdlib>
#include <new>

namespace zarn {

__attribute__((noinline)) void scrubStack() {
    // Deeper than any request handler's frames reach.
    char area[16 * 1024];
    wipeFast(area, sizeof area);
}

}  // namespace zarn

// Every block comes from malloc: the platform's operator delete wipes it and ends in std::free,
// and the library's own new need not come from malloc (AddressSanitizer's does not).
void* operator new(std::size_t n) {
    for (;;) {
        if (void* p = std::malloc(n ? n : 1)) return p;
        std::new_handler retry = std::get_new_handler();
        if (!retry) throw std::bad_alloc();
        retry();
    }
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {  // a new_handler gave up
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
