// The fatal internal error and the zero-filling allocation.
#pragma once
#include <cstddef>

// A state that cannot occur when the program is correct: restore the screen (cleanup),
// write "ERROR: <msg>" on the error output and end with exit code 1.
[[noreturn]] void syserr(const char* msg);

// A zero-filled block from dmalloc; without memory the program ends with "out of memory".
void* zalloc(unsigned size);
