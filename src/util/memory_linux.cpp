#include "util/memory.h"

#include <malloc.h>
#include <sys/mman.h>

namespace zarn {

void* bigAlloc(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, bytes, MADV_HUGEPAGE);  // only a hint: fine when transparent huge pages are off
    return p;
}

void bigFree(void* p, size_t bytes) {
    if (p) ::munmap(p, bytes);
}

void giveBackHeap() { ::malloc_trim(0); }

}  // namespace zarn
