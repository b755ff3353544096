#pragma once
// Memory the platform hands out and takes back, behind one interface: one source file per
// platform (memory_linux.cpp, memory_win32.cpp), chosen by the build.
#include <cstddef>

namespace zarn {

// Zeroed memory of `bytes`, page-aligned, straight from the system (in large pages where the
// system offers them); nullptr when there is not enough.
void* bigAlloc(size_t bytes);
// Gives memory from bigAlloc back; `bytes` is the size it was asked with. Null does nothing.
void bigFree(void* p, size_t bytes);

// Zeroed, page-aligned memory of `bytes` that the system keeps out of the page file and (on Linux)
// out of core dumps; nullptr when it cannot be pinned. For keys that must never reach the disk.
void* lockedAlloc(size_t bytes);
// Wipes and gives back memory from lockedAlloc; `bytes` is the size it was asked with.
void lockedFree(void* p, size_t bytes);

// Returns the heap's free memory to the system, after the memory that held secrets was wiped and
// released (after a lock), so the process does not stay at its unlocked size.
void giveBackHeap();

// Caps the heap's per-thread arenas: each one reserves 64 MiB of address space, so with a thread
// per connection a limited address space would run out long before memory does.
void limitHeapArenas();

// Overwrites memory with zeros at the speed of memset, in a way the compiler may not drop; for the
// large and frequent wipes (every freed block, the stack).
void wipeFast(void* p, size_t n);

// Overwrites the stack below the caller's frame: what deeper calls left there (a serializer's
// buffer, short texts kept inline) would otherwise stay in the thread's stack after it returns.
void scrubStack();

}  // namespace zarn
