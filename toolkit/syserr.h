// The fatal internal error and the zero-filling allocation.
#pragma once
#include <cstddef>

[[noreturn]] void syserr(const char* msg);
void* zalloc(unsigned size);
