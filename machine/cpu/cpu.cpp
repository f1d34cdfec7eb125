// The x86 core over unicorn: the memory map, the interrupt and port dispatch, slices.
#include "machine/cpu/cpu.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>

#include <unicorn/unicorn.h>

struct Cpu {
    uc_engine* uc = nullptr;
    uint8_t* low = nullptr;
    size_t lowbytes = 0;
    uint8_t* video = nullptr;
    uint8_t* own = nullptr;        // CPU_MEMBYTES of the core's own (only parts are mapped)
    cpu_service service = nullptr;
    void* sctx = nullptr;
    cpu_portin pin = nullptr;
    cpu_portout pout = nullptr;
    void* pctx = nullptr;
    uc_hook hint = 0, hin = 0, hout = 0, hbad = 0, hblock = 0;
    unsigned look = 0;                    // the next run is a look of this many microseconds
    bool looking = false;                 // this run is a look: its loop's blocks are counted
    uint32_t looklo = 0, lookhi = 0;      // the loop looked at (linear addresses)
    unsigned lookblocks = 0;              // blocks of the loop run in this look
    unsigned tick = 0;                    // the next run ends this many microseconds on
    std::atomic<long long> tickwait{0};   // a running slice's time up to its tick (ns)
    std::atomic<long long> deadline{0};   // when the slice ends (steady clock, ns); 0: never
    std::atomic<long long> lastcall{0};   // the last interrupt the program made
    std::atomic<unsigned long> calls{0};  // interrupts served so far
    std::atomic<unsigned long> runs{0};   // runs begun so far
    std::atomic<long long> runcpu{0};     // the running thread's processor time when it began
    std::atomic<unsigned long> runcalls{0};  // the interrupts served when it began
    clockid_t clock = CLOCK_MONOTONIC;    // the processor time of the thread that runs it
    std::atomic<long long> quiet{0};      // how long a program may call nothing (ns)
    std::atomic<bool> running{false};
    std::atomic<bool> inservice{false};   // one of the machine's services is being served
    std::atomic<bool> fresh{false};       // the program has made no call yet
    std::atomic<bool> stopask{false};     // the watchdog asks the core's thread to stop
    long long ransince = 0;               // ns the core ran since the memory was looked at
    long long residentbase = 0;           // the process's memory after the engine was made
    unsigned long reopens = 0;            // engines made again for it
    bool quit = false;
    std::mutex m;
    std::condition_variable cv;
    std::thread watchdog;
    int result = CPU_SLICE;
    uint16_t faultcs = 0, faultip = 0;
    bool moved = false;            // a service set CS or IP: the program goes on elsewhere
    int pending = -1;              // a fault to hand to the program's own handler
    std::string error;
};

namespace {

// The run a fault inside the library goes back to (see guardedstart), on this thread.
thread_local sigjmp_buf* tl_running = nullptr;

// While one of the machine's own callbacks runs inside the library, a fault is its own,
// not the library's: it is not caught.
struct OwnCallback {
    sigjmp_buf* saved = tl_running;
    OwnCallback() { tl_running = nullptr; }
    ~OwnCallback() { tl_running = saved; }
    OwnCallback(const OwnCallback&) = delete;
    OwnCallback& operator=(const OwnCallback&) = delete;
};

const int kRegs[CPU_NREGS] = {
    UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
    UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_IP, UC_X86_REG_FLAGS,
    UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS,
};

const uint32_t kVideo = 0xB0000, kVideoEnd = 0xC0000, kVideoMask = 0x7FFF;
const uint16_t kArith = CPU_CF | CPU_PF | CPU_AF | CPU_ZF | CPU_SF | CPU_OF;

// The machine's entry for vector n: INT n, IRET, NOP. An INT met at the entry itself is
// served; its IRET takes the program back.
uint32_t entry(int n) { return cpu_linear(CPU_BIOSSEG, CPU_ENTRY + 4u * static_cast<unsigned>(n)); }

long long nowns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void serve(Cpu* c, int n) {
    if (c->service) {
        // A service may wait (a key, a line, a program it starts): the watchdog need not
        // look at a program that is not running meanwhile.
        c->inservice.store(true, std::memory_order_relaxed);
        c->service(c, n, c->sctx);
        c->inservice.store(false, std::memory_order_relaxed);
    }
    // A slice ends at the first interrupt after its time, on the thread that runs it.
    long long now = nowns();
    c->lastcall.store(now, std::memory_order_relaxed);
    c->calls.fetch_add(1, std::memory_order_relaxed);
    c->fresh.store(false, std::memory_order_relaxed);
    long long d = c->deadline.load(std::memory_order_relaxed);
    if (d && now >= d)
        uc_emu_stop(c->uc);
}

// A program that makes no call for a while (a loop on nothing, a wait on memory) is
// stopped by a word from here: the core's own thread looks at it as each block of code
// begins and stops there. (The library's stop called from another thread can meet its
// translator in the middle of a change to code, a program writing the code it runs,
// and leave the program's state half made.)
const long long kQuietNs = 50'000'000;
// How often a program waiting inside a service is looked at.
const int kServiceLookMs = 50;
const long long kFreshNs = 1'000'000'000;
// A program that writes its code at the translator's full speed fills the library's
// buffer of translations (1 GB) in some 3 s of running: the memory is looked at after
// each quarter of a second of running, and 64 MB more is much.
const long long kGrowthLookNs = 250'000'000;
const long long kGrowthBytes = 64ll << 20;

long long cputime(clockid_t clock) {
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The quiet spell is the running thread's processor time, not the clock's: a thread
// that the host leaves waiting on a busy machine has not spun meanwhile, and a stop
// from here in the middle of ordinary work is what is to be kept rare.
void watch(Cpu* c) {
    std::unique_lock<std::mutex> lock(c->m);
    unsigned long seencalls = 0, seenrun = ~0ul;
    long long since = 0;
    while (!c->quit) {
        if (!c->running.load()) {
            c->cv.wait(lock);
            continue;
        }
        long long q = c->quiet.load();
        long long step = q < 10'000'000 ? q : 10'000'000;
        if (c->tickwait.load()) {
            // Awake when the tick is due, so it comes on time.
            long long left = c->deadline.load() - nowns();
            if (left < 1'000'000)
                left = left > 0 ? left : 1'000'000;   // due: looked at often till it stops
            if (left < step)
                step = left;
        }
        c->cv.wait_for(lock, std::chrono::nanoseconds(step));
        if (!c->running.load())
            continue;
        if (c->inservice.load(std::memory_order_relaxed)) {
            // The program waits in a service (a DOS console read waits inside its call):
            // looked at again only now and then, and its quiet spell begins afresh at
            // the call's end (the call is counted then). A tick due meanwhile ends the
            // run at the program's first block after the service.
            if (c->tickwait.load() && c->deadline.load() && nowns() >= c->deadline.load())
                c->stopask.store(true, std::memory_order_relaxed);
            c->cv.wait_for(lock, std::chrono::milliseconds(kServiceLookMs));
            continue;
        }
        long long spent = cputime(c->clock);
        unsigned long calls = c->calls.load(), run = c->runs.load();
        if (calls != seencalls || run != seenrun) {
            // A new run's quiet spell began with it (a short look is over after its
            // own length, not after one more wait), a call's when it was seen.
            since = run != seenrun && calls == c->runcalls.load() ? c->runcpu.load() : spent;
            seencalls = calls;
            seenrun = run;
            if (since == spent)
                continue;
        }
        // A program that has called nothing since it started is most likely unpacking
        // itself (writing the code it will run): it is left a second longer.
        long long wait = c->fresh.load() && q >= kQuietNs ? kFreshNs : q;
        // A timer's tick is due: a run still going after its time has made no call
        // since (the first would have ended it) and is ended now.
        bool tickdue = wait == q && c->tickwait.load();
        long long d = c->deadline.load();
        if (d && nowns() >= d && (tickdue || spent - since >= wait))
            c->stopask.store(true, std::memory_order_relaxed);
    }
}

void onint(uc_engine*, uint32_t intno, void* ud) {
    OwnCallback own;
    Cpu* c = static_cast<Cpu*>(ud);
    int n = static_cast<int>(intno & 0xFF);
    uint16_t cs = cpu_get(c, CPU_CS), ip = cpu_get(c, CPU_IP);
    c->moved = false;
    if (cs == CPU_BIOSSEG && ip >= CPU_STUBS + 2 && ip < CPU_STUBS + 4 * CPU_NSTUBS &&
        (ip - CPU_STUBS) % 4 == 2) {
        serve(c, CPU_STUBVEC + static_cast<int>((ip - CPU_STUBS) / 4));
        return;
    }
    if (cs == CPU_BIOSSEG && ip == CPU_ENTRY + 4u * static_cast<unsigned>(n) + 2) {
        // Reached through the vector (a program's handler chained on, or a far call
        // to the old vector): the result's flags go into the frame the IRET takes.
        serve(c, n);
        if (c->moved)
            return;
        uint32_t fl = cpu_linear(cpu_get(c, CPU_SS), cpu_get(c, CPU_SP) + 4u);
        uint16_t stacked = cpu_rw(c, fl);
        uint16_t now = cpu_get(c, CPU_FLAGS);
        cpu_ww(c, fl, static_cast<uint16_t>((stacked & ~kArith) | (now & kArith)));
        return;
    }
    if (!cpu_vectorismine(c, n)) {
        // The program's own handler: as the CPU calls it. A fault's return address is
        // the faulting instruction, as on a 286; the library takes a new CS:IP from a
        // hook only for an INT, so a fault is handed over once its run has stopped.
        if (n == 0 || n == 6) {
            c->pending = n;
            uc_emu_stop(c->uc);
            return;
        }
        cpu_interrupt(c, n);
        return;
    }
    uint32_t at = cpu_linear(cs, ip - 1u);
    if (n == 3 && at >= kVideoEnd && at < 0x100000) {
        c->result = CPU_NOWHERE;
        c->faultcs = cs;
        c->faultip = static_cast<uint16_t>(ip - 1);
        uc_emu_stop(c->uc);
        return;
    }
    if (n == 0 || n == 6) {
        c->result = n == 0 ? CPU_DIVIDE : CPU_INVALID;
        c->faultcs = cs;
        c->faultip = ip;
        uc_emu_stop(c->uc);
        return;
    }
    serve(c, n);
}

// Each block of code as it begins: the watchdog's word, on the core's own thread.
// A look at a spinning program ends here, too, once its loop has gone round this
// often: it has seen what the interrupt brought and still waits.
const unsigned kLookBlocks = 256;
const uint32_t kLoopSpan = 64;

void onblock(uc_engine* uc, uint64_t address, uint32_t, void* ud) {
    Cpu* c = static_cast<Cpu*>(ud);
    if (c->stopask.load(std::memory_order_relaxed)) {
        c->stopask.store(false, std::memory_order_relaxed);
        uc_emu_stop(uc);
        return;
    }
    if (c->looking && address >= c->looklo && address < c->lookhi &&
        ++c->lookblocks == kLookBlocks)
        uc_emu_stop(uc);
}

bool oninvalid(uc_engine*, void* ud) {
    OwnCallback own;
    Cpu* c = static_cast<Cpu*>(ud);
    if (!cpu_vectorismine(c, 6)) {
        c->pending = 6;
        return false;
    }
    c->result = CPU_INVALID;
    c->faultcs = cpu_get(c, CPU_CS);
    c->faultip = cpu_get(c, CPU_IP);
    return false;
}

uint32_t onin(uc_engine*, uint32_t port, int size, void* ud) {
    OwnCallback own;
    Cpu* c = static_cast<Cpu*>(ud);
    if (c->pin)
        return c->pin(c, port & 0xFFFF, size, c->pctx);
    return size == 1 ? 0xFF : 0xFFFF;
}

void onout(uc_engine*, uint32_t port, int size, uint32_t value, void* ud) {
    OwnCallback own;
    Cpu* c = static_cast<Cpu*>(ud);
    if (c->pout)
        c->pout(c, port & 0xFFFF, size, value, c->pctx);
}

// Where a linear address lives: its host byte, and how many bytes follow in that block.
uint8_t* where(Cpu* c, uint32_t a, size_t* left) {
    if (a >= CPU_MEMBYTES) {
        *left = 0;
        return nullptr;
    }
    if (a < c->lowbytes) {
        *left = c->lowbytes - a;
        return c->low + a;
    }
    if (a >= kVideo && a < kVideoEnd) {
        uint32_t o = a & kVideoMask;
        *left = (kVideoMask + 1) - o;
        return c->video + o;
    }
    *left = (a < kVideo ? kVideo : CPU_MEMBYTES) - a;
    return c->own + a;
}

}  // namespace

// The library's engine over the blocks, with the hooks.
bool openengine(Cpu* c) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &c->uc) != UC_ERR_OK) {
        c->uc = nullptr;
        return false;
    }
    size_t lowbytes = c->lowbytes;
    uint8_t* low = c->low;
    uint8_t* video = c->video;
    bool ok = uc_mem_map_ptr(c->uc, 0, lowbytes, UC_PROT_ALL, low) == UC_ERR_OK;
    if (lowbytes < kVideo)
        ok = ok && uc_mem_map_ptr(c->uc, lowbytes, kVideo - lowbytes, UC_PROT_ALL,
                                  c->own + lowbytes) == UC_ERR_OK;
    ok = ok && uc_mem_map_ptr(c->uc, kVideo, 0x8000, UC_PROT_ALL, video) == UC_ERR_OK;
    ok = ok && uc_mem_map_ptr(c->uc, kVideo + 0x8000, 0x8000, UC_PROT_ALL, video) == UC_ERR_OK;
    ok = ok && uc_mem_map_ptr(c->uc, kVideoEnd, CPU_MEMBYTES - kVideoEnd, UC_PROT_ALL,
                              c->own + kVideoEnd) == UC_ERR_OK;
    ok = ok && uc_hook_add(c->uc, &c->hint, UC_HOOK_INTR, reinterpret_cast<void*>(onint), c, 1,
                           0) == UC_ERR_OK;
    ok = ok && uc_hook_add(c->uc, &c->hblock, UC_HOOK_BLOCK, reinterpret_cast<void*>(onblock), c,
                           1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(c->uc, &c->hbad, UC_HOOK_INSN_INVALID,
                           reinterpret_cast<void*>(oninvalid), c, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(c->uc, &c->hin, UC_HOOK_INSN, reinterpret_cast<void*>(onin), c, 1, 0,
                           UC_X86_INS_IN) == UC_ERR_OK;
    ok = ok && uc_hook_add(c->uc, &c->hout, UC_HOOK_INSN, reinterpret_cast<void*>(onout), c, 1,
                           0, UC_X86_INS_OUT) == UC_ERR_OK;
    return ok;
}

// The engine made again over the same memory, with the program's whole processor state
// (the registers at their full width, the FPU's): after a fault the library's processor
// may be left in a state that repeats it, and its buffer of translations is let go this
// way.
void reopen(Cpu* c) {
    static const int kWide[] = {
        UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
        UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP, UC_X86_REG_EFLAGS,
        UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS,
        UC_X86_REG_GS, UC_X86_REG_FP0, UC_X86_REG_FP1, UC_X86_REG_FP2, UC_X86_REG_FP3,
        UC_X86_REG_FP4, UC_X86_REG_FP5, UC_X86_REG_FP6, UC_X86_REG_FP7, UC_X86_REG_FPCW,
        UC_X86_REG_FPSW, UC_X86_REG_FPTAG,
    };
    const int n = static_cast<int>(sizeof kWide / sizeof kWide[0]);
    uint8_t saved[n][16] = {};
    for (int i = 0; i < n; ++i)
        uc_reg_read(c->uc, kWide[i], saved[i]);
    uc_close(c->uc);
    c->uc = nullptr;
    if (!openengine(c))
        return;
    for (int i = 0; i < n; ++i)
        uc_reg_write(c->uc, kWide[i], saved[i]);
}

// The bytes the process holds in memory.
static long long resident() {
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    long long size = 0, res = 0;
    if (std::sscanf(buf, "%lld %lld", &size, &res) != 2)
        return 0;
    return res * ::sysconf(_SC_PAGESIZE);
}

// The library's translator gives up on a few things it should either refuse or translate:
// a far CALL or JMP through a register (FF /3 and FF /5 with a register operand, which
// are invalid) makes it abort the process, and a long straight run of FPU instructions
// (some hundreds with no jump between) makes it abort or touch address 0, in this
// library's version. A jump into nowhere can meet such bytes and the shell must outlive
// them, so an abort or a fault met inside the library while it translates or runs a
// program's code (never inside the machine's own services, which it calls back) is
// caught on that thread and taken back to the run, which ends the program as at an
// invalid instruction. The engine that gave up is never touched again: it is kept (not
// closed, its state is half made) and a new one made over the same memory.
namespace {

const int kCaught[] = {SIGABRT, SIGSEGV, SIGBUS};
struct sigaction g_oldaction[3];
std::once_flag g_faultonce;
std::mutex g_gravemutex;
// Engines that gave up, kept where they can still be found (a plain table: it outlives
// the process's ending, as they do); past its end they are let go unnamed.
uc_engine* g_grave[64];
size_t g_graves = 0;

void onlibraryfault(int sig, siginfo_t* info, void* uctx) {
    if (tl_running) {
        sigjmp_buf* back = tl_running;
        tl_running = nullptr;
        siglongjmp(*back, sig);
    }
    // Not the library's: whoever handled it before, or the default end.
    int k = sig == SIGABRT ? 0 : sig == SIGSEGV ? 1 : 2;
    const struct sigaction& old = g_oldaction[k];
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) {
            old.sa_sigaction(sig, info, uctx);
            return;
        }
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    if (sig == SIGABRT)
        raise(SIGABRT);
    // A fault returns to the instruction, which faults again with the default action.
}

void catchlibraryfaults() {
    std::call_once(g_faultonce, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onlibraryfault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int k = 0; k < 3; ++k)
            sigaction(kCaught[k], &sa, &g_oldaction[k]);
    });
}

// Runs the library from pc; a fault inside it answers UC_ERR_EXCEPTION with *gaveup set.
uc_err guardedstart(uc_engine* uc, uint64_t pc, uint64_t until, bool* gaveup) {
    sigjmp_buf back;
    *gaveup = false;
    if (int sig = sigsetjmp(back, 0)) {
        // The signal is blocked while its handler runs and the jump did not restore the
        // mask: unblock it again.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        *gaveup = true;
        return UC_ERR_EXCEPTION;
    }
    tl_running = &back;
    uc_err e = uc_emu_start(uc, pc, until, 0, 0);
    tl_running = nullptr;
    return e;
}

// A new engine in place of one that gave up, with the registers read from the old one.
bool replaceengine(Cpu* c) {
    static const int kWide[] = {
        UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
        UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP, UC_X86_REG_EFLAGS,
        UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS,
    };
    const int n = static_cast<int>(sizeof kWide / sizeof kWide[0]);
    uint8_t saved[n][16] = {};
    for (int i = 0; i < n; ++i)
        uc_reg_read(c->uc, kWide[i], saved[i]);
    {
        std::lock_guard<std::mutex> lock(g_gravemutex);
        if (g_graves < sizeof g_grave / sizeof g_grave[0])
            g_grave[g_graves++] = c->uc;
    }
    c->uc = nullptr;
    if (!openengine(c))
        return false;
    for (int i = 0; i < n; ++i)
        uc_reg_write(c->uc, kWide[i], saved[i]);
    return true;
}

}  // namespace

Cpu* cpu_new(uint8_t* low, size_t lowbytes, uint8_t* video) {
    if (!low || !video || lowbytes > 0xA0000 || (lowbytes & 0xFFF))
        return nullptr;
    Cpu* c = new Cpu;
    c->low = low;
    c->lowbytes = lowbytes;
    c->video = video;
    void* m = ::mmap(nullptr, CPU_MEMBYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) {
        delete c;
        return nullptr;
    }
    c->own = static_cast<uint8_t*>(m);
    catchlibraryfaults();
    if (!openengine(c)) {
        cpu_free(c);
        return nullptr;
    }
    // The BIOS area: unused bytes are INT 3 (a jump there is a jump into nowhere), each
    // vector's entry INT n / IRET / NOP; the machine's identification byte (an AT) at
    // F000:FFFE.
    std::memset(c->own + 0xC0000, 0xCC, 0x40000);
    for (int n = 0; n < 256; ++n) {
        uint8_t* e = c->own + entry(n);
        e[0] = 0xCD;
        e[1] = static_cast<uint8_t>(n);
        e[2] = 0xCF;
        e[3] = 0x90;
    }
    for (unsigned k = 0; k < CPU_NSTUBS; ++k) {
        uint8_t* e = c->own + cpu_linear(CPU_BIOSSEG, CPU_STUBS + 4 * k);
        e[0] = 0xCD;   // the INT's number is not looked at; the place is
        e[1] = 0xFF;
    }
    c->own[0xFFFFE] = 0xFC;

    c->watchdog = std::thread(watch, c);
    cpu_resetvectors(c);
    return c;
}

void cpu_free(Cpu* c) {
    if (!c)
        return;
    if (c->watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> lock(c->m);
            c->quit = true;
        }
        c->cv.notify_all();
        c->watchdog.join();
    }
    if (c->uc)
        uc_close(c->uc);
    if (c->own)
        ::munmap(c->own, CPU_MEMBYTES);
    delete c;
}

void cpu_setservice(Cpu* c, cpu_service s, void* ctx) {
    c->service = s;
    c->sctx = ctx;
}

void cpu_setports(Cpu* c, cpu_portin in, cpu_portout out, void* ctx) {
    c->pin = in;
    c->pout = out;
    c->pctx = ctx;
}

void cpu_resetvectors(Cpu* c) {
    for (int n = 0; n < 256; ++n) {
        cpu_ww(c, 4u * static_cast<unsigned>(n), static_cast<uint16_t>(CPU_ENTRY + 4 * n));
        cpu_ww(c, 4u * static_cast<unsigned>(n) + 2, CPU_BIOSSEG);
    }
}

bool cpu_vectorismine(Cpu* c, int n) {
    unsigned v = 4u * static_cast<unsigned>(n & 0xFF);
    return cpu_rw(c, v + 2) == CPU_BIOSSEG && cpu_rw(c, v) == CPU_ENTRY + 4u * (n & 0xFF);
}

uint16_t cpu_get(Cpu* c, int reg) {
    uint16_t v = 0;
    uc_reg_read(c->uc, kRegs[reg], &v);
    return v;
}

void cpu_set(Cpu* c, int reg, uint16_t v) {
    if (reg == CPU_IP || reg == CPU_CS)
        c->moved = true;
    if (reg == CPU_FLAGS) {
        // The library keeps the flags as EFLAGS: reserved bit 1 stays set.
        uint32_t e = static_cast<uint32_t>(v | 0x0002);
        uc_reg_write(c->uc, UC_X86_REG_EFLAGS, &e);
        return;
    }
    uc_reg_write(c->uc, kRegs[reg], &v);
}

void cpu_sethi(Cpu* c, int reg, uint8_t v) {
    cpu_set(c, reg, static_cast<uint16_t>((cpu_get(c, reg) & 0x00FF) | (v << 8)));
}

void cpu_setlo(Cpu* c, int reg, uint8_t v) {
    cpu_set(c, reg, static_cast<uint16_t>((cpu_get(c, reg) & 0xFF00) | v));
}

void cpu_setcarry(Cpu* c, bool on) {
    uint16_t f = cpu_get(c, CPU_FLAGS);
    cpu_set(c, CPU_FLAGS, static_cast<uint16_t>(on ? (f | CPU_CF) : (f & ~CPU_CF)));
}

void cpu_setzero(Cpu* c, bool on) {
    uint16_t f = cpu_get(c, CPU_FLAGS);
    cpu_set(c, CPU_FLAGS, static_cast<uint16_t>(on ? (f | CPU_ZF) : (f & ~CPU_ZF)));
}

uint8_t* cpu_span(Cpu* c, uint32_t a, size_t n) {
    size_t left;
    uint8_t* p = where(c, a, &left);
    return p && left >= n ? p : nullptr;
}

void cpu_read(Cpu* c, uint32_t a, void* buf, size_t n) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (n) {
        size_t left;
        uint8_t* p = where(c, a, &left);
        if (!p) {
            std::memset(out, 0xFF, n);
            return;
        }
        size_t k = left < n ? left : n;
        std::memcpy(out, p, k);
        out += k;
        a += static_cast<uint32_t>(k);
        n -= k;
    }
}

void cpu_write(Cpu* c, uint32_t a, const void* buf, size_t n) {
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    uint32_t start = a;
    size_t total = n;
    while (n) {
        size_t left;
        uint8_t* p = where(c, a, &left);
        if (!p)
            break;
        size_t k = left < n ? left : n;
        std::memcpy(p, in, k);
        in += k;
        a += static_cast<uint32_t>(k);
        n -= k;
    }
    cpu_written(c, start, total);
}

uint8_t cpu_rb(Cpu* c, uint32_t a) {
    size_t left;
    uint8_t* p = where(c, a, &left);
    return p ? *p : 0xFF;
}

uint16_t cpu_rw(Cpu* c, uint32_t a) {
    return static_cast<uint16_t>(cpu_rb(c, a) | (cpu_rb(c, a + 1) << 8));
}

void cpu_wb(Cpu* c, uint32_t a, uint8_t v) {
    size_t left;
    if (uint8_t* p = where(c, a, &left))
        *p = v;
}

void cpu_ww(Cpu* c, uint32_t a, uint16_t v) {
    cpu_wb(c, a, static_cast<uint8_t>(v));
    cpu_wb(c, a + 1, static_cast<uint8_t>(v >> 8));
}

void cpu_written(Cpu* c, uint32_t a, size_t n) {
    if (n)
        uc_ctl_remove_cache(c->uc, static_cast<uint64_t>(a), static_cast<uint64_t>(a) + n);
}

// The translations of the arena's pages go (dropping every translation costs the
// library some 10 ms; the BIOS area's never change).
void cpu_flushcode(Cpu* c) { cpu_written(c, 0, c->lowbytes); }

void cpu_newprogram(Cpu* c) { c->fresh.store(true); }

void cpu_push(Cpu* c, uint16_t v) {
    uint16_t sp = static_cast<uint16_t>(cpu_get(c, CPU_SP) - 2);
    cpu_set(c, CPU_SP, sp);
    cpu_ww(c, cpu_linear(cpu_get(c, CPU_SS), sp), v);
}

uint16_t cpu_pop(Cpu* c) {
    uint16_t sp = cpu_get(c, CPU_SP);
    uint16_t v = cpu_rw(c, cpu_linear(cpu_get(c, CPU_SS), sp));
    cpu_set(c, CPU_SP, static_cast<uint16_t>(sp + 2));
    return v;
}

void cpu_interrupt(Cpu* c, int n) {
    uint16_t f = cpu_get(c, CPU_FLAGS);
    cpu_push(c, f);
    cpu_push(c, cpu_get(c, CPU_CS));
    cpu_push(c, cpu_get(c, CPU_IP));
    cpu_set(c, CPU_FLAGS, static_cast<uint16_t>(f & ~(CPU_IF | CPU_TF)));
    unsigned v = 4u * static_cast<unsigned>(n & 0xFF);
    cpu_set(c, CPU_CS, cpu_rw(c, v + 2));
    cpu_set(c, CPU_IP, cpu_rw(c, v));
}

void cpu_setlook(Cpu* c, unsigned usec) { c->look = usec; }

void cpu_settick(Cpu* c, unsigned usec) { c->tick = usec ? usec : 1; }

int cpu_run(Cpu* c, unsigned usec) {
    c->result = CPU_SLICE;
    uint32_t pc = cpu_linear(cpu_get(c, CPU_CS), cpu_get(c, CPU_IP));
    long long now = nowns();
    if (c->ransince >= kGrowthLookNs) {
        // The library keeps every translation it made of code that a program then wrote
        // over, until its buffer (1 GB) is full, and then runs stale code; emptying the
        // buffer costs it 2 s and the whole gigabyte. The process's memory is looked at
        // now and then as the core runs, and when it has grown much the engine is made
        // again (a fraction of a millisecond), which gives the buffer back.
        c->ransince = 0;
        long long now = resident();
        if (!c->residentbase || now < c->residentbase)
            c->residentbase = now;
        else if (now - c->residentbase >= kGrowthBytes) {
            reopen(c);
            c->residentbase = resident();
            ++c->reopens;
        }
    }
    // A short look at a spinning program ends when its loop (the code within
    // kLoopSpan bytes of where it spun) has gone round often enough, or else as a
    // slice of that length, stopped by the watchdog's word.
    bool look = c->look != 0;
    if (look && (!usec || c->look < usec))
        usec = c->look;
    c->look = 0;
    c->looking = look;
    c->looklo = pc > kLoopSpan ? pc - kLoopSpan : 0;
    c->lookhi = pc + kLoopSpan;
    c->lookblocks = 0;
    long long slice = static_cast<long long>(usec) * 1000;
    // A tick due before the slice's end ends it at the tick's time: the first call after
    // it ends it here, and a program that calls nothing is stopped then, unless it has
    // called nothing since it started (see watch).
    long long tick = !look && c->tick && (!usec || c->tick <= usec)
                         ? static_cast<long long>(c->tick) * 1000 : 0;
    c->tick = 0;
    c->tickwait.store(tick);
    c->deadline.store(tick ? now + tick : usec ? now + slice : 0);
    c->quiet.store(slice && slice < kQuietNs ? slice : kQuietNs);
    c->lastcall.store(now);
    {
        std::lock_guard<std::mutex> lock(c->m);
        pthread_getcpuclockid(pthread_self(), &c->clock);
        c->runcpu.store(cputime(CLOCK_THREAD_CPUTIME_ID));
        c->runcalls.store(c->calls.load());
        c->runs.fetch_add(1);
        c->running.store(true);
    }
    c->cv.notify_all();
    uc_err e;
    for (;;) {
        c->pending = -1;
        c->stopask.store(false);
        bool gaveup = false;
        e = guardedstart(c->uc, pc, CPU_MEMBYTES + 0x1000, &gaveup);
        if (gaveup) {
            // The run ends where the library's processor stood: the start of the code
            // it was translating or running.
            c->result = CPU_INVALID;
            c->faultcs = cpu_get(c, CPU_CS);
            c->faultip = cpu_get(c, CPU_IP);
            if (!replaceengine(c)) {
                c->error = "the engine could not be made again";
                c->result = CPU_ERROR;
            }
            c->running.store(false);
            c->looking = false;
            return c->result;
        }
        if (c->pending < 0 || e != UC_ERR_OK || c->result != CPU_SLICE)
            break;
        cpu_interrupt(c, c->pending);
        pc = cpu_linear(cpu_get(c, CPU_CS), cpu_get(c, CPU_IP));
        if (c->deadline.load() && nowns() >= c->deadline.load())
            break;
    }
    c->running.store(false);
    c->ransince += nowns() - now;
    bool seenround = look && c->lookblocks >= kLookBlocks;
    c->looking = false;
    if (e != UC_ERR_OK && c->result == CPU_SLICE) {
        if (e == UC_ERR_INSN_INVALID) {
            c->result = CPU_INVALID;
            c->faultcs = cpu_get(c, CPU_CS);
            c->faultip = cpu_get(c, CPU_IP);
        } else {
            c->error = uc_strerror(e);
            c->faultcs = cpu_get(c, CPU_CS);
            c->faultip = cpu_get(c, CPU_IP);
            c->result = CPU_ERROR;
        }
    }
    if (c->result == CPU_DIVIDE || c->result == CPU_INVALID) {
        // A fault stopped inside the library leaves its processor in a state in which
        // the next fault of a program with its own handler repeats for good: the
        // engine is made again.
        reopen(c);
    }
    if (c->result == CPU_SLICE) {
        // HLT ends the library's run: with interrupts on it waits for the next one
        // (the slice simply ends, and the next run goes on after it), with them off
        // nothing can wake it.
        uint16_t cs = cpu_get(c, CPU_CS), ip = cpu_get(c, CPU_IP);
        // (A slice that ends before its time with no stop asked for ended at a HLT.)
        bool early = usec && !seenround && nowns() < c->deadline.load();
        if (early && cpu_rb(c, cpu_linear(cs, ip - 1u)) == 0xF4 &&
            !(cpu_get(c, CPU_FLAGS) & CPU_IF)) {
            c->result = CPU_HALTED;
            c->faultcs = cs;
            c->faultip = static_cast<uint16_t>(ip - 1);
        }
    }
    return c->result;
}

void cpu_stop(Cpu* c) {
    c->result = CPU_STOPPED;
    uc_emu_stop(c->uc);
}

void cpu_faultat(Cpu* c, uint16_t* cs, uint16_t* ip) {
    *cs = c->faultcs;
    *ip = c->faultip;
}

const char* cpu_lasterror(Cpu* c) { return c->error.c_str(); }
