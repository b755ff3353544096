#include "util/memory.h"

#include <malloc.h>
#include <windows.h>

namespace zarn {

void* bigAlloc(size_t bytes) {
    if (bytes == 0) return nullptr;
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void bigFree(void* p, size_t) {
    if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

void giveBackHeap() {
    // The C runtime's heap first, then every heap of the process.
    ::_heapmin();
    HANDLE heaps[64];
    DWORD n = ::GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i) ::HeapCompact(heaps[i], 0);
}

}  // namespace zarn
