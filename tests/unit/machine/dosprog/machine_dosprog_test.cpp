// DOS programs on the machine, headless: the test programs (assembled from tests/dosprogs)
// copied to a temporary drive and started through load and execute.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/console/console.h"
#include "machine/dosprog/dosprog.h"
#include "machine/exec/exec.h"
#include "machine/kernel/doskernel.h"
#include "machine/kernel/dosenv.h"

namespace {

std::string g_tmp;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A test program copied onto drive C:.
void install(const char* name) {
    put(g_tmp + "/" + name, slurp(std::string(BUILD_DIR) + "/dosprogs/" + name));
}

struct Tail {
    uint8_t b[130];
    explicit Tail(const std::string& t) {
        b[0] = static_cast<uint8_t>(t.size());
        std::memcpy(b + 1, t.data(), t.size());
        b[1 + t.size()] = '\r';
    }
};

// Run a program with a tail; its end word (or the DOS error as -error).
int run(const char* path, const std::string& tail = "") {
    Tail t(tail);
    EXECPARM pb = {nullptr, t.b, nullptr, nullptr};
    int err = dos_exec(path, &pb);
    if (err)
        return -err;
    return static_cast<int>(dos_getretcode());
}

std::string screen() {
    std::string s;
    const uint8_t* v = vram();
    for (int r = 0; r < VID_ROWS; ++r) {
        std::string line;
        for (int c = 0; c < VID_COLS; ++c)
            line += static_cast<char>(v[(r * VID_COLS + c) * 2]);
        line.erase(line.find_last_not_of(' ') + 1);
        s += line + "\n";
    }
    return s;
}

void clear() {
    bios_setmode(3);
    bios_setcursorpos(0, 0);
}

unsigned largestfree() {
    unsigned seg = 0, big = 0;
    dos_allocmem(0xFFFF, &seg, &big);
    return big;
}

class DosProg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vantor-dosprog-XXXXXX";
        g_tmp = mkdtemp(tmpl);
        mkdir((g_tmp + "/ro").c_str(), 0755);
        setenv("DOSDRIVES", ("A=,removable;C=" + g_tmp + ";R=" + g_tmp + "/ro,readonly").c_str(),
               1);
        setenv("DOSBOOT", "off", 1);
        dos_reset();
        mach_start(MACH_HEADLESS);
        for (const char* n : {"HELLO.COM", "FAULTS.COM", "FILES.COM", "SEARCH.COM", "MEMORY.COM",
                              "ARGS.COM", "SPAWN.COM", "HOOKS.COM", "FCBFILE.COM", "LOCKS.COM", "RUNNER.COM", "WRITERO.COM", "CTRLC.COM",
                              "CRIT.COM", "SELFMOD.COM",
                              "DOSINFO.COM"})
            install(n);
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + g_tmp + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << g_tmp;
    }
    void SetUp() override { clear(); }
};

TEST_F(DosProg, ComPrintsItsLineAndReturnsItsCode) {
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
    EXPECT_NE(screen().find("Hello from a DOS program\n"), std::string::npos) << screen();
}

TEST_F(DosProg, ItsMemoryGoesBackWhenItEnds) {
    unsigned before = largestfree();
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
    EXPECT_EQ(largestfree(), before);
}

// Each fault ends the program with a message naming it and where, and a return code;
// the next program runs as before.
TEST_F(DosProg, FaultsEndTheProgramWithAMessage) {
    struct Case {
        const char* tail;
        const char* message;
        int code;
    } cases[] = {
        {" D", "Program ended: divide error at ", 0x208},
        {" I", "Program ended: invalid instruction at ", 0x204},
        {" F", "Program ended: invalid instruction at ", 0x204},
        {" C", "Program ended: invalid instruction at ", 0x204},
        {" N", "Program ended: jump into nowhere at F000:8000", 0x20B},
        {" H", "Program ended: halted with interrupts off at ", 0x20B},
        {" R", nullptr, 0},
        {" V", "Program ended: divide error at ", 0x208},   // its hook on 21h goes with it
        {" M", nullptr, 0},                                // the chain is whole afterwards
    };
    unsigned before = largestfree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tail);
        clear();
        EXPECT_EQ(run("C:\\FAULTS.COM", k.tail), k.code);
        if (k.message) {
            EXPECT_NE(screen().find(k.message), std::string::npos) << screen();
        }
        EXPECT_EQ(largestfree(), before);
    }
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
}

// Code the emulator library cannot translate ends the program, not the process: the
// program ends (or, with a library that can, runs to its end) and the next one runs.
TEST_F(DosProg, CodeTheLibraryGivesUpOnEndsOnlyTheProgram) {
    unsigned before = largestfree();
    int code = run("C:\\FAULTS.COM", " P");
    EXPECT_TRUE(code == 0 || code == 0x204) << code << "\n" << screen();
    EXPECT_EQ(largestfree(), before);
    clear();
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
    EXPECT_NE(screen().find("Hello from a DOS program\n"), std::string::npos) << screen();
}

// The test programs check a group of services each, step by step: the return code is
// the first step that went wrong (0: none).
TEST_F(DosProg, ServiceGroups) {
    struct Case {
        const char* program;
        const char* shows;   // on the screen afterwards, or null
    } cases[] = {
        {"C:\\FILES.COM", nullptr},
        {"C:\\SEARCH.COM", nullptr},
        {"C:\\MEMORY.COM", nullptr},
        {"C:\\SPAWN.COM", "Hello from a DOS program\nok"},
        {"C:\\HOOKS.COM", nullptr},
        {"C:\\FCBFILE.COM", nullptr},
        {"C:\\LOCKS.COM", nullptr},
    };
    unsigned before = largestfree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.program);
        clear();
        EXPECT_EQ(run(k.program), 0) << screen();
        if (k.shows) {
            EXPECT_NE(screen().find(k.shows), std::string::npos) << screen();
        }
        EXPECT_EQ(largestfree(), before);
        EXPECT_EQ(access((g_tmp + "/srchdir").c_str(), F_OK), -1);
    }
}

// A DOS program starts a DOS program and a host program, and gets each one's return
// code; a host program starts a DOS program the same way (dos_exec, as above).
TEST_F(DosProg, ExecBothWays) {
    put(g_tmp + "/hostprog.com", "#!/bin/sh\nexit 7\n");
    chmod((g_tmp + "/hostprog.com").c_str(), 0755);
    struct Case {
        const char* tail;
        int code;
    } cases[] = {
        {" HELLO.COM", 3},
        {" HOSTPROG.COM", 7},
        {" NOSUCH.COM", 0xFF},
    };
    unsigned before = largestfree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tail);
        EXPECT_EQ(run("C:\\RUNNER.COM", k.tail), k.code);
        EXPECT_EQ(largestfree(), before);
    }
}

// A critical error in a DOS program asks DOS's question; Abort ends that program (not
// the process that runs it), Fail gives the call its error and the program goes on.
char g_answer = 'a';
void answer() { mach_pushkey(static_cast<uint16_t>(g_answer)); }

TEST_F(DosProg, CriticalErrorAbortEndsOnlyTheProgram) {
    idle_hook old = mach_setidlehook(answer);
    struct Case {
        char answer;
        int code;
    } cases[] = {
        {'a', 0x200},   // ended as by a critical error
        {'f', 5},       // the call failed; the program went on to its end
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        clear();
        g_answer = k.answer;
        EXPECT_EQ(run("C:\\WRITERO.COM"), k.code);
        EXPECT_NE(screen().find("Write protect error writing drive R"), std::string::npos)
            << screen();
    }
    mach_setidlehook(old);
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
}

// A program's own critical-error handler is called as DOS calls it and its answer
// decides (the cases are the program's); ABORT ends the program as a critical error
// does, its memory back; a handler that chains to DOS's gets DOS's question; and the
// next program, which handles nothing, gets the question again.
TEST_F(DosProg, ItsOwnCriticalErrorHandler) {
    unsigned before = largestfree();
    EXPECT_EQ(run("C:\\CRIT.COM"), 0) << screen();
    EXPECT_EQ(screen().find("Abort, Retry"), std::string::npos) << screen();
    EXPECT_EQ(run("C:\\CRIT.COM", " A"), 0x200);
    EXPECT_EQ(largestfree(), before);
    idle_hook old = mach_setidlehook(answer);
    g_answer = 'f';
    for (const char* prog : {"C:\\CRIT.COM", "C:\\WRITERO.COM"}) {
        SCOPED_TRACE(prog);
        clear();
        EXPECT_EQ(run(prog, " Q"), prog[3] == 'C' ? 0 : 5);
        EXPECT_NE(screen().find("Write protect error writing drive R"), std::string::npos)
            << screen();
    }
    mach_setidlehook(old);
    EXPECT_EQ(largestfree(), before);
    EXPECT_EQ(access((g_tmp + "/ro/new.txt").c_str(), F_OK), -1);
}

// What programs ask at their start, each with DOS's answer (the cases are the
// program's); an extended open that asks for no critical error gets none.
TEST_F(DosProg, WhatProgramsProbe) {
    idle_hook old = mach_setidlehook(answer);
    g_answer = 'a';
    EXPECT_EQ(run("C:\\DOSINFO.COM"), 0) << screen();
    EXPECT_EQ(screen().find("Abort"), std::string::npos) << screen();
    mach_setidlehook(old);
}

// Ctrl+C met by DOS's console input: the program's own 23h handler, else its end.
void ctrlc() { mach_pushkey(0x2E03); }

TEST_F(DosProg, CtrlCInConsoleInput) {
    idle_hook old = mach_setidlehook(ctrlc);
    EXPECT_EQ(run("C:\\CTRLC.COM", " H"), 0);
    EXPECT_EQ(run("C:\\CTRLC.COM"), 0x100);
    EXPECT_NE(screen().find("^C"), std::string::npos) << screen();
    mach_setidlehook(old);
}

// The memory the process holds, from /proc.
long long residentbytes() {
    std::ifstream in("/proc/self/statm");
    long long size = 0, res = 0;
    in >> size >> res;
    return res * sysconf(_SC_PAGESIZE);
}

// A loop that rewrites its own code and calls nothing is stopped from outside slice
// after slice: its sums come out right each time, Ctrl+Break ends it when it runs for
// ever, time after time, and the translations of its code do not pile up in memory.
TEST_F(DosProg, ASelfModifyingLoopSurvivesItsStops) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run("C:\\SELFMOD.COM"), 0);
        EXPECT_GT(dosprog_slices(), 3u);
    }
    for (int i = 0; i < 3; ++i) {
        mach_pushkey(0x2E03);
        EXPECT_EQ(run("C:\\SELFMOD.COM", " F"), 0x100);
        EXPECT_GT(dosprog_slices(), 3u);
    }
    EXPECT_EQ(run("C:\\HELLO.COM"), 3);
    EXPECT_LT(residentbytes(), 512ll << 20);
}

TEST_F(DosProg, TailEnvironmentAndPath) {
    setenv("TESTVAR", "seen", 1);
    dos_envreload();
    EXPECT_EQ(run("C:\\ARGS.COM", " one  \"two\""), 11);
    EXPECT_NE(screen().find("[ one  \"two\"]seen C:\\ARGS.COM"), std::string::npos) << screen();
    unsetenv("TESTVAR");
    dos_envreload();
}

// An .EXE whose header lies gets error 11, one that asks for more memory than there is
// error 8, a .COM that cannot fit in its segment error 8; nothing runs.
TEST_F(DosProg, DamagedProgramsAreRefused) {
    auto header = [](unsigned lastpage, unsigned pages, unsigned nrel, unsigned hdr,
                     unsigned minalloc, unsigned reltab, const std::string& rest) {
        std::string h(0x20, '\0');
        auto w = [&](size_t o, unsigned v) {
            h[o] = static_cast<char>(v & 0xFF);
            h[o + 1] = static_cast<char>(v >> 8);
        };
        h[0] = 'M';
        h[1] = 'Z';
        w(2, lastpage);
        w(4, pages);
        w(6, nrel);
        w(8, hdr);
        w(0x0A, minalloc);
        w(0x0C, 0xFFFF);
        w(0x10, 0x100);
        w(0x18, reltab);
        return h + rest;
    };
    const std::string code("\xB8\x00\x4C\xCD\x21", 5);   // mov ax, 4C00h; int 21h
    struct Case {
        const char* name;
        std::string bytes;
        int err;
    } cases[] = {
        {"short.exe", "MZ\x01", 11},
        {"pastend.exe", header(0, 40, 0, 2, 0, 0x1C, code), 11},          // 20 KB claimed
        {"hdrpast.exe", header(0x30, 1, 0, 8, 0, 0x1C, code), 11},        // header past the image
        {"reltab.exe", header(0x25, 1, 4, 2, 0, 0x1C, code), 11},         // relocations past the header
        {"relout.exe", "", 11},
        {"huge.exe", header(0x25, 1, 0, 2, 0xF000, 0x1C, code), 8},       // 960 KB wanted
        {"hdrfile.exe", header(0, 1, 0, 20, 0, 0x1C, code), 11},          // header past the file
        {"good.exe", header(0x25, 1, 0, 2, 0, 0x1C, code), 0},
        {"big.com", std::string(65281, '\x90'), 8},
        {"fits.com", code + std::string(65280 - 5, '\0'), 0},
    };
    // A relocation that points outside the image.
    cases[4].bytes = header(0x25, 1, 1, 2, 0, 0x1C, "");
    cases[4].bytes[0x1C] = 0x00;
    cases[4].bytes[0x1D] = 0x40;   // offset 4000h
    cases[4].bytes[0x1E] = 0x00;
    cases[4].bytes[0x1F] = 0x00;
    cases[4].bytes += code;
    unsigned before = largestfree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        put(g_tmp + "/" + k.name, k.bytes);
        std::string dos = "C:\\" + std::string(k.name);
        for (char& ch : dos)
            ch = static_cast<char>(toupper(ch));
        EXPECT_EQ(run(dos.c_str()), -k.err);
        EXPECT_EQ(largestfree(), before);
    }
}

TEST_F(DosProg, WhatIsADosProgramIsDecidedByContent) {
    put(g_tmp + "/mz.bin", std::string("MZ") + std::string(60, '\0'));
    put(g_tmp + "/elf.com", std::string("\x7f" "ELF") + std::string(60, '\0'));
    put(g_tmp + "/script.com", "#!/bin/sh\necho hi\n");
    chmod((g_tmp + "/script.com").c_str(), 0755);
    put(g_tmp + "/plain.com", "#!/bin/sh\necho hi\n");
    put(g_tmp + "/data.txt", "hello");
    put(g_tmp + "/tool", "echo hi\n");   // shown as TOOL.EXE
    chmod((g_tmp + "/tool").c_str(), 0755);
    struct Case {
        const char* dos;
        const char* host;
        int isdos;
    } cases[] = {
        {"C:\\MZ.BIN", "mz.bin", 1},
        {"C:\\ELF.COM", "elf.com", 0},
        {"C:\\SCRIPT.COM", "script.com", 0},
        {"C:\\PLAIN.COM", "plain.com", 1},   // a script without its exec bit is no host program
        {"C:\\DATA.TXT", "data.txt", 0},
        {"C:\\TOOL.EXE", "tool", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dosprog_isdos(k.dos, (g_tmp + "/" + k.host).c_str()), k.isdos) << k.dos;
}

}  // namespace
