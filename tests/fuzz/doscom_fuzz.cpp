// Random bytes run as a .COM for a bounded time (2 ms), with every interrupt they reach served
// (files, memory, vectors, the screen, EXEC of themselves): the machine never crashes,
// and the files outside the scratch drive are untouched (no DOS path leads out of it).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/dosprog/dosprog.h"
#include "machine/exec/exec.h"
#include "tests/fuzz/fuzzmachine.h"

namespace {
// Enter, which ends a line read as well as a key wait, and every other time A, which
// answers DOS's critical-error question (a program may call INT 24h itself) with Abort.
void anykey() {
    static bool a = false;
    mach_pushkey(a ? 0x1E61 : 0x1C0D);
    a = !a;
}

struct stat g_outside;
}  // namespace

// The emulator library keeps the bitmaps of pages whose code a program wrote over
// until it ends (unicorn 2.0.1 never frees them): not a leak of the machine's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:tb_invalidate_phys_page_fast\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string witness;
    static bool once = [] {
        ::setenv("DOSBOOT", "off", 1);
        fuzzmachine::start();
        // Only the scratch drive: no drive Z: with programs to start.
        std::string drives = "C=" + fuzzmachine::dir() + "/c;Z=";
        std::string c = fuzzmachine::dir() + "/c";
        ::mkdir(c.c_str(), 0700);
        witness = fuzzmachine::dir() + "/outside";
        FILE* f = std::fopen(witness.c_str(), "w");
        std::fputs("untouched", f);
        std::fclose(f);
        ::stat(witness.c_str(), &g_outside);
        ::setenv("DOSDRIVES", drives.c_str(), 1);
        dos_reset();
        mach_setidlehook(anykey);
        dosprog_setlimit(2);
        return true;
    }();
    (void)once;
    if (size > 0xFF00)
        size = 0xFF00;
    std::string host = fuzzmachine::dir() + "/c/f.com";
    FILE* f = std::fopen(host.c_str(), "wb");
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    uint8_t tail[8] = {5, ' ', 'a', '.', 'b', ' ', '\r'};
    EXECPARM pb = {nullptr, tail, nullptr, nullptr};
    int err = dos_exec("C:\\F.COM", &pb);
    (void)dos_getretcode();
    if (err) {
        std::fprintf(stderr, "the .COM was not started: %d\n", err);
        std::abort();
    }
    struct stat now;
    if (::stat(witness.c_str(), &now) != 0 || now.st_size != g_outside.st_size ||
        now.st_mtime != g_outside.st_mtime) {
        std::fprintf(stderr, "a file outside the drive changed\n");
        std::abort();
    }
    dos_reset();
    return 0;
}
