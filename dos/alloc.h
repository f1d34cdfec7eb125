// The shell's allocator, with a checking heap under HEAPCHK.
#pragma once
#include <cstddef>

void* dmalloc(unsigned size);
void dfree(void* p);
void* drealloc(void* p, unsigned size);
void heapcheck();
[[noreturn]] void heapfatal(const char* msg);
