#include "util/memory.h"
#include "util/memory_os.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

void* lockedAlloc(size_t bytes) {
    void* p = bigAlloc(bytes);
    if (!p) return nullptr;
    if (::mlock(p, bytes) != 0) {
        bigFree(p, bytes);
        return nullptr;
    }
    ::madvise(p, bytes, MADV_DONTDUMP);
    return p;
}

void lockedFree(void* p, size_t bytes) {
    if (!p) return;
    ::explicit_bzero(p, bytes);
    ::munlock(p, bytes);
    bigFree(p, bytes);
}

void giveBackHeap() { ::malloc_trim(0); }

void limitHeapArenas() { ::mallopt(M_ARENA_MAX, 2); }


}  // namespace zarn


namespace zarn::os {

size_t mallocSize(void* p) { return ::malloc_usable_size(p); }
void zeroBytes(void* p, size_t n) { ::explicit_bzero(p, n); }

}  // namespace zarn::os
