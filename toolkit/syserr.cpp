// The shell's reaction to states that cannot occur when it is correct, and the
// allocation that ends the program when memory is exhausted.
#include "toolkit/syserr.h"

#include <cstdio>
#include <cstring>

#include "dos/alloc.h"
#include "machine/console/console.h"
#include "shell/cleanup.h"

[[noreturn]] void syserr(const char* msg) {
    cleanup();
    char text[300];
    std::snprintf(text, sizeof text, "ERROR: %s\n", msg ? msg : "");
    mach_errout(text);
    mach_exit(1);
}

void* zalloc(unsigned size) {
    void* p = dmalloc(size);
    if (!p) syserr("out of memory");
    std::memset(p, 0, size);
    return p;
}
