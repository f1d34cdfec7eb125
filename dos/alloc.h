// The shell's allocator, with a checking heap under HEAPCHK.
//
// Every block records its size in the 16-bit word just before the caller's bytes, so a
// block holds at most 65535 bytes (65528 while checking); a larger request gets NULL,
// like one the heap has no room for. With HEAPCHK set at the first allocation, blocks
// carry guard words at both ends and are verified at every allocation and release.
#pragma once
#include <cstddef>

void* dmalloc(unsigned size);
void dfree(void* p);
void* drealloc(void* p, unsigned size);  // grows only; NULL (old block kept) without memory
void heapcheck();
[[noreturn]] void heapfatal(const char* msg);
