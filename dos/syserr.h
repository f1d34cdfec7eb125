// The fatal internal error and the zero-filling allocation.
#pragma once
#include <cstddef>

// The program's way of putting the screen back before a fatal end (the shell registers
// its cleanup at start-up); null, the default, leaves the screen to the machine.
void setcleanup(void (*fn)());
// Call the registered cleanup, if any.
void runcleanup();

// A state that cannot occur when the program is correct: restore the screen (the
// registered cleanup), write "ERROR: <msg>" on the error output and end with exit code 1.
[[noreturn]] void syserr(const char* msg);

// A zero-filled block from dmalloc; without memory the program ends with "out of memory".
void* zalloc(unsigned size);
