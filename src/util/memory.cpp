#include "util/memory.h"

#include "util/memory_os.h"

#include <cstdlib>
#include <new>

namespace zarn {

// Here, beside new and delete, so that every program that wipes links this file and with it both.
void wipeFast(void* p, size_t n) { os::zeroBytes(p, n); }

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

// Every block the C++ heap gives back is wiped first. Libraries keep secrets in their own
// buffers (a JSON object's values are copied, not moved, when its storage grows; an HTTP
// request's text): wiping on release covers every such copy, not only the ones we know of.
// New and delete stand in one file, so a program links both or neither of them.
void operator delete(void* p) noexcept {
    if (!p) return;
    zarn::wipeFast(p, zarn::os::mallocSize(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
