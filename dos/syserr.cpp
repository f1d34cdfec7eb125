// The shell's reaction to states that cannot occur when it is correct, and the
// allocation that ends the program when memory is exhausted.
#include "dos/syserr.h"

#include <cstdio>
#include <cstring>

#include "dos/alloc.h"
#include "machine/console/console.h"

namespace {

void (*cleanupfn)() = nullptr;

}  // namespace

void setcleanup(void (*fn)()) {
    cleanupfn = fn;
}

void runcleanup() {
    if (cleanupfn)
        cleanupfn();
}

[[noreturn]] void syserr(const char* msg) {
    runcleanup();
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
