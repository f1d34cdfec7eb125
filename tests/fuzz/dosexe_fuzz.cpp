// The loader on damaged .EXE headers: any bytes after "MZ" as C:\F.EXE, started through
// load and execute. Whatever the header says (sizes past the file, relocations outside
// the image, more memory than there is), the start is refused with a DOS error or the
// program runs within a bounded time; the arena is whole afterwards and the next start
// finds the same free memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/dosprog/dosprog.h"
#include "machine/exec/exec.h"
#include "tests/fuzz/fuzzmachine.h"

namespace {
// Enter ends a line read of the console as well as a wait for any key, so the run goes
// back to the core, where its time limit is looked at.
void anykey() { mach_pushkey(0x1C0D); }
}  // namespace

// The emulator library keeps the bitmaps of pages whose code a program wrote over
// until it ends (unicorn 2.0.1 never frees them): not a leak of the machine's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:tb_invalidate_phys_page_fast\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ::setenv("DOSBOOT", "off", 1);
        fuzzmachine::start();
        mach_setidlehook(anykey);
        dosprog_setlimit(2);
        return true;
    }();
    (void)once;
    std::vector<uint8_t> file(data, data + size);
    if (file.size() < 2)
        file.resize(2);
    file[0] = 'M';
    file[1] = 'Z';
    fuzzmachine::writefile("f.exe", file.data(), file.size());
    unsigned seg = 0, before = 0, after = 0;
    dos_allocmem(0xFFFF, &seg, &before);
    uint8_t tail[2] = {0, '\r'};
    EXECPARM pb = {nullptr, tail, nullptr, nullptr};
    int err = dos_exec("C:\\F.EXE", &pb);
    (void)dos_getretcode();
    if (err != 0 && err != 8 && err != 11) {
        std::fprintf(stderr, "unexpected load error %d\n", err);
        std::abort();
    }
    if (dos_allocmem(0xFFFF, &seg, &after) != DOSERR_NOMEM) {
        std::fprintf(stderr, "the arena's chain is broken after the program\n");
        std::abort();
    }
    if (after < before && err != 0) {
        std::fprintf(stderr, "a refused start kept memory: %u < %u\n", after, before);
        std::abort();
    }
    dos_reset();
    return 0;
}
