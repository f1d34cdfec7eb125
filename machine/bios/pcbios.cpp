// The BIOS for DOS programs: the dispatch of its interrupts, the BIOS data area, the
// ports, and what happens between slices (sleeping while the program waits, the
// timer's and the keyboard's interrupts).
#include "machine/bios/pcbios.h"

#include <poll.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "machine/bios/bios_internal.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"
#include "machine/kernel/doskernel.h"

namespace pcb {

State& S() {
    static State s;
    return s;
}

long long nowus() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace pcb

using namespace pcb;

namespace {

// The longest slice: keys, the screen and the ticks between. A program that calls
// nothing is stopped from another thread when its slice ends, which a program writing
// the code it is about to run (one that unpacks itself) may not survive under load;
// 50 ms keeps such stops as rare as the core's own watchdog makes them.
const unsigned kSliceUs = 50000;
const int kPollRun = 16;               // empty polls in a row that make a program idle
const unsigned kTickMinUs = 500;       // the shortest slice up to a tick
const unsigned kSpinLookUs = 60;       // how long a spinning program runs after a wake
const long long kKeyOnlyUs = 500000;   // the longest sleep of a loop that waits for keys
const long long kHeadlessGiveUpUs = 10000000;  // headless: a key that never comes

int system(Cpu* c) {
    switch (cpu_hi(c, CPU_AX)) {
    case 0x86: {   // wait CX:DX microseconds
        unsigned long us = (static_cast<unsigned long>(cpu_get(c, CPU_CX)) << 16) |
                           cpu_get(c, CPU_DX);
        bios_wait(us);
        cpu_setcarry(c, false);
        return 1;
    }
    case 0x88:   // no extended memory
        cpu_set(c, CPU_AX, 0);
        cpu_setcarry(c, false);
        return 1;
    default:
        // Functions of other machines (system configuration, the host link of the
        // reference host is not reached from a DOS program): "not supported".
        cpu_sethi(c, CPU_AX, 0x86);
        cpu_setcarry(c, true);
        return 1;
    }
}

// The test's idle hook, headless: it may queue the key a program waits for.
void headless_idle() {
    idle_hook h = mach_setidlehook(nullptr);
    mach_setidlehook(h);
    if (h)
        h();
}

// Sleep until the terminal has input or the deadline passes; the input is dispatched
// (its keys reach the key buffer, or the pending keys of a program's INT 09h handler).
void sleepuntil(long long deadline) {
    mach_flush();
    long long left = deadline - nowus();
    if (left <= 0)
        return;
    // Asleep, the program changes nothing on the screen: no frames meanwhile.
    mach_watchvideo(0);
    struct Rewatch {
        ~Rewatch() { mach_watchvideo(1); }
    } rewatch;
    int fd = mach_inputfd();
    if (fd < 0) {
        struct timespec ts = {static_cast<time_t>(left / 1000000),
                              static_cast<long>(left % 1000000) * 1000};
        nanosleep(&ts, nullptr);
        return;
    }
    int ms = static_cast<int>((left + 999) / 1000);
    int w = mach_inputwait();
    if (w >= 0 && w < ms)
        ms = w;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {mach_wakefd(), POLLIN, 0}};
    nfds_t n = p[1].fd >= 0 ? 2 : 1;
    if (::poll(p, n, ms) > 0 || w >= 0)
        mach_readinput();
}

// The program waits: until a key (or, when it only idles, anything to do) or the next
// tick.
void waitawhile(Cpu* c) {
    State& s = S();
    static long long headless_since = 0;
    bool headless = mach_mode() == MACH_HEADLESS;
    if (keys_waiting(c) == 0 && !keys_pending() && headless) {
        headless_idle();
        if (keys_waiting(c) == 0 && !keys_pending()) {
            long long now = nowus();
            if (!headless_since)
                headless_since = now;
            if (s.wait == WAIT_KEY && (now - headless_since > kHeadlessGiveUpUs ||
                (cpu_vectorismine(c, 0x08) && cpu_vectorismine(c, 0x1C)))) {
                // Nothing can come: the console ends the test's program as it does.
                uint16_t k = bios_readkey();
                mach_pushkey(k);
            }
        }
    }
    if (keys_waiting(c) || keys_pending()) {
        headless_since = 0;
        return;
    }
    if (mach_pendingkeys() == 0)
        sleepuntil(s.wait == WAIT_KEYONLY ? nowus() + kKeyOnlyUs : timer_nextus());
}

}  // namespace

uint32_t pcbios_ticks() {
    int h, m, s, hs;
    dos_gettime(&h, &m, &s, &hs);
    double secs = h * 3600.0 + m * 60.0 + s + hs / 100.0;
    return static_cast<uint32_t>(secs * 1193180.0 / 65536.0);
}

void pcbios_keypolled(bool found) {
    State& s = S();
    if (found) {
        s.polls = 0;
        return;
    }
    if (++s.polls >= kPollRun) {
        s.polls = 0;
        pcbios_idle();
    }
}

void pcbios_busy() { S().polls = 0; }

void pcbios_called(Cpu* c, int vector) {
    ++S().calls;
    uint8_t ah = cpu_hi(c, CPU_AX);
    bool polling = false;
    switch (vector) {
    case 0x16: polling = ah == 0x01 || ah == 0x11 || ah == 0x02 || ah == 0x12; break;
    case 0x1A: polling = ah == 0x00 || ah == 0x02; break;
    case 0x21:
        polling = ah == 0x0B || (ah == 0x06 && cpu_lo(c, CPU_DX) == 0xFF) || ah == 0x2A ||
                  ah == 0x2C || ah == 0x44;
        break;
    case 0x28: case 0x2F: polling = true; break;
    case 0x33: {
        uint16_t ax = cpu_get(c, CPU_AX);
        polling = ax == 0x03 || ax == 0x05 || ax == 0x06 || ax == 0x0B;
        break;
    }
    default: break;
    }
    if (!polling)
        pcbios_busy();
}

void pcbios_idle() {
    State& s = S();
    if (!s.cpu)
        return;
    if (s.wait == WAIT_NONE)
        s.wait = WAIT_IDLE;
    cpu_stop(s.cpu);
}

void pcbios_syncdata(Cpu* c) {
    cpu_ww(c, kBda + 0x10, static_cast<uint16_t>(bios_equipment()));
    cpu_ww(c, kBda + 0x13, static_cast<uint16_t>(bios_memsize()));
    video_syncdata(c);
    cpu_wb(c, kBda + 0x17, bios_shiftflags());
    if (!S().cpu) {
        uint32_t t = pcbios_ticks();
        cpu_ww(c, kBda + 0x6C, static_cast<uint16_t>(t));
        cpu_ww(c, kBda + 0x6E, static_cast<uint16_t>(t >> 16));
    }
}

void pcbios_begin(Cpu* c) {
    State& s = S();
    s.wait = WAIT_NONE;
    s.polls = 0;
    s.cpu = nullptr;
    pcbios_syncdata(c);
    s.cpu = c;
    timer_begin(c);
    video_begin(c);
    keys_begin(c);
    mouse_begin(c);
    mach_watchvideo(1);
}

void pcbios_end(Cpu* c) {
    State& s = S();
    mach_watchvideo(0);
    mouse_end(c);
    keys_end(c);
    video_end(c);
    s.cpu = nullptr;
    s.wait = WAIT_NONE;
}

unsigned pcbios_slicetime() {
    if (keys_pending())
        return 2000;   // a program's keyboard handler takes the keys one at a time
    // Whole slices otherwise (see kSliceUs), each ended at the time of a tick due
    // within it, so the timer's interrupt comes on time to a program that keeps
    // running; a tick a little further on ends a slice that much longer (at the PC's
    // rate a slice is a tick's 55 ms).
    State& s = S();
    long long left = timer_nextus() - nowus();
    if (s.cpu && left < kSliceUs + kSliceUs / 2 && !irq_masked(0)) {
        unsigned tick = left > kTickMinUs ? static_cast<unsigned>(left) : kTickMinUs;
        cpu_settick(s.cpu, tick);
        return tick > kSliceUs ? tick : kSliceUs;
    }
    return kSliceUs;
}

// A program that spins waiting for something only an interrupt brings (the tick count,
// the key buffer's tail, port 60h): a whole slice with no call, and every register but
// IP and the flags as the slice before left them.
bool spinning(Cpu* c, int result) {
    static uint16_t last[CPU_NREGS];
    static uint16_t lasttick = 0;
    static unsigned long lastcalls = ~0ul;
    State& s = S();
    uint16_t tick = cpu_rw(c, kBda + 0x6C);
    uint16_t now[CPU_NREGS] = {};
    for (int r = 0; r < CPU_NREGS; ++r)
        if (r != CPU_IP && r != CPU_FLAGS)
            now[r] = cpu_get(c, r);
    bool same = result == CPU_SLICE && lastcalls == s.calls;
    // A register that held the tick count then and holds it now is the loop's copy of it.
    for (int r = 0; r < CPU_NREGS && same; ++r)
        same = now[r] == last[r] || (last[r] == lasttick && now[r] == tick);
    std::memcpy(last, now, sizeof last);
    lasttick = tick;
    lastcalls = result == CPU_SLICE ? s.calls : ~0ul;
    return same;
}

// A loop that neither reads the tick count (no 6Ch, 6Eh or 70h of the BIOS data area
// in its code around CS:IP) nor has a timer handler of its own: only a key can end it.
bool tickless(Cpu* c) {
    if (!cpu_vectorismine(c, 0x08) || !cpu_vectorismine(c, 0x1C))
        return false;
    uint8_t code[64];
    cpu_read(c, cpu_linear(cpu_get(c, CPU_CS), cpu_get(c, CPU_IP) - 32u), code, sizeof code);
    for (size_t i = 0; i + 1 < sizeof code; ++i)
        if ((code[i] == 0x6C || code[i] == 0x6E || code[i] == 0x70) && code[i + 1] == 0x00)
            return false;
    return true;
}

void pcbios_between(Cpu* c, int result) {
    State& s = S();
    // HLT with interrupts on: the program waits for the next interrupt.
    if (result == CPU_SLICE && (cpu_get(c, CPU_FLAGS) & CPU_IF)) {
        uint32_t at = cpu_linear(cpu_get(c, CPU_CS), cpu_get(c, CPU_IP) - 1u);
        if (cpu_rb(c, at) == 0xF4)
            s.wait = WAIT_IDLE;
    }
    if (spinning(c, result)) {
        // Until an interrupt changes what it waits for, a short look after each one.
        cpu_setlook(c, kSpinLookUs);
        if (s.wait == WAIT_NONE)
            s.wait = tickless(c) ? WAIT_KEYONLY : WAIT_IDLE;
    }
    pcbios_syncdata(c);
    s.atboundary = true;
    if (s.wait == WAIT_KEYONLY || (s.wait != WAIT_NONE && timer_nextus() > nowus()))
        waitawhile(c);
    else
        mach_readinput();
    s.wait = WAIT_NONE;
    // At most one of the program's handlers is entered here: the timer's first.
    if (!timer_raise(c) && !keys_raise(c))
        mouse_raise(c);
    s.atboundary = false;
    mach_update();
}

uint32_t pcbios_portin(Cpu*, unsigned port, int size) {
    uint8_t v = 0xFF;
    if (!videoport_in(port, &v) && !keyport_in(port, &v))
        timerport_in(port, &v);
    if (size == 2) {
        uint8_t hi = 0xFF;
        if (!videoport_in(port + 1, &hi) && !keyport_in(port + 1, &hi))
            timerport_in(port + 1, &hi);
        return static_cast<uint32_t>(v | (hi << 8));
    }
    return v;
}

void pcbios_portout(Cpu* c, unsigned port, int size, uint32_t value) {
    if (!videoport_out(c, port, static_cast<uint8_t>(value)))
        timerport_out(port, static_cast<uint8_t>(value));
    if (size == 2 && !videoport_out(c, port + 1, static_cast<uint8_t>(value >> 8)))
        timerport_out(port + 1, static_cast<uint8_t>(value >> 8));
}

int pcbios_serve(Cpu* c, int vector) {
    switch (vector) {
    case 0x08:
        timerint(c);
        return 1;
    case 0x09:
        keyint(c);
        return 1;
    case 0x10:
        return video(c);
    case 0x11:
        cpu_set(c, CPU_AX, static_cast<uint16_t>(bios_equipment()));
        return 1;
    case 0x12:
        cpu_set(c, CPU_AX, static_cast<uint16_t>(bios_memsize()));
        return 1;
    case 0x15:
        return system(c);
    case 0x16:
        return keyboard(c);
    case 0x1A:
        return clockservice(c);
    case 0x33:
        return mouse(c);
    case 0x1B:   // Ctrl+Break seen by the keyboard handler: the program's to take
    case 0x1C:   // the user's timer tick: nothing of the machine's
        return 1;
    default:
        return 0;
    }
}
