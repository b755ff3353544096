#pragma once
// What each platform's memory_<platform>.cpp gives the shared memory.cpp.
#include <cstddef>

namespace zarn::os {

// The usable size of a block from malloc.
size_t mallocSize(void* p);
// Zeros that the compiler may not drop.
void zeroBytes(void* p, size_t n);

}  // namespace zarn::os
