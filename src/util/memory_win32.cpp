#include "util/memory.h"

#include <malloc.h>
#include <cstdlib>
#include <new>
#include <windows.h>

namespace zarn {

void* bigAlloc(size_t bytes) {
    if (bytes == 0) return nullptr;
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void bigFree(void* p, size_t) {
    if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

void* lockedAlloc(size_t bytes) {
    void* p = bigAlloc(bytes);
    if (p && !::VirtualLock(p, bytes)) {
        bigFree(p, bytes);
        return nullptr;
    }
    return p;
}

void lockedFree(void* p, size_t bytes) {
    if (!p) return;
    ::SecureZeroMemory(p, bytes);
    ::VirtualUnlock(p, bytes);
    bigFree(p, bytes);
}

void wipeFast(void* p, size_t n) { ::SecureZeroMemory(p, n); }

void limitHeapArenas() {}  // one process heap, grown on demand

void giveBackHeap() {
    // The C runtime's heap first, then every heap of the process.
    ::_heapmin();
    HANDLE heaps[64];
    DWORD n = ::GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i) ::HeapCompact(heaps[i], 0);
}

}  // namespace zarn

// Every block the C++ heap gives back is wiped first. Libraries keep secrets in their own
// buffers (a JSON object's values are copied, not moved, when its storage grows; an HTTP
// request's text): wiping on release covers every such copy, not only the ones we know of.
// New comes from malloc (memory.cpp): the delete below ends in std::free.
void operator delete(void* p) noexcept {
    if (!p) return;
    zarn::wipeFast(p, ::_msize(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
