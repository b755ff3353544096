#include "util/memory.h"
#include "util/memory_os.h"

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


void limitHeapArenas() {}  // one process heap, grown on demand

void giveBackHeap() {
    // The C runtime's heap first, then every heap of the process.
    ::_heapmin();
    HANDLE heaps[64];
    DWORD n = ::GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i) ::HeapCompact(heaps[i], 0);
}

}  // namespace zarn

namespace zarn::os {

size_t mallocSize(void* p) { return ::_msize(p); }
void zeroBytes(void* p, size_t n) { ::SecureZeroMemory(p, n); }

}  // namespace zarn::os
