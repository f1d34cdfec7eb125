// The timer: the 8253's three channels (ports 40h-43h), interrupt 08h at its rate with
// the tick count at 0040:006Ch and the midnight flag, 1Ch, the clock of interrupt 1Ah;
// the interrupt controller's mask (21h) and the speaker's gate (port 61h, channel 2).
#include <cstring>

#include "machine/bios/bios_internal.h"
#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"
#include "machine/kernel/doskernel.h"

namespace pcb {

namespace {

const double kPitHz = 1193182.0;
const uint32_t kDay = 0x1800B0;      // ticks in a day
const int kCatchUp = 4;              // ticks behind before the timer gives up catching up

struct Channel {
    unsigned divisor = 65536;        // 0 written means 65536
    int access = 3;                  // 1 low byte, 2 high byte, 3 low then high
    bool hinext = false;             // the next byte written (or read) is the high one
    uint8_t lo = 0;                  // the low byte written, waiting for its high one
    bool latched = false;
    uint16_t latch = 0;
    long long since = 0;             // when it was last loaded (us)
};

Channel g_ch[3];
long long g_next = 0;                // when the next tick is due (us)
uint8_t g_port61 = 0;
uint8_t g_picmask = 0;
long long g_lastbell = 0;

long long period(const Channel& ch) {
    long long p = static_cast<long long>(ch.divisor * 1000000.0 / kPitHz);
    return p < 1000 ? 1000 : p;      // a program's fast timer, at most 1000 a second
}

uint16_t counter(const Channel& ch) {
    long long el = nowus() - ch.since;
    if (el < 0)
        el = 0;
    unsigned done = static_cast<unsigned>((static_cast<unsigned long long>(el) *
                                           1193182ull / 1000000ull) % ch.divisor);
    return static_cast<uint16_t>(ch.divisor - done);
}

// The speaker sounds while port 61h opens channel 2's gate and its output (bits 0, 1):
// the terminal's bell, at most a few times a second however fast a program toggles it.
void speaker() {
    if ((g_port61 & 3) != 3)
        return;
    long long now = nowus();
    if (now - g_lastbell < 250000)
        return;
    g_lastbell = now;
    mach_tone(static_cast<int>(kPitHz / g_ch[2].divisor), 0);
}

void loaded(int n) {
    Channel& ch = g_ch[n];
    ch.since = nowus();
    if (n == 0)
        g_next = ch.since + period(ch);
    if (n == 2)
        speaker();
}

void tick(Cpu* c) {
    uint32_t t = cpu_rw(c, kBda + 0x6C) | (static_cast<uint32_t>(cpu_rw(c, kBda + 0x6E)) << 16);
    if (++t >= kDay) {
        t = 0;
        cpu_wb(c, kBda + 0x70, 1);
    }
    cpu_ww(c, kBda + 0x6C, static_cast<uint16_t>(t));
    cpu_ww(c, kBda + 0x6E, static_cast<uint16_t>(t >> 16));
}

int bcd(int v) { return ((v / 10) << 4) | (v % 10); }
int unbcd(int v) { return (v >> 4) * 10 + (v & 15); }

}  // namespace

void timer_begin(Cpu* c) {
    for (Channel& ch : g_ch)
        ch = Channel{};
    g_ch[0].since = nowus();
    g_next = g_ch[0].since + period(g_ch[0]);
    g_port61 = 0;
    g_picmask = 0;
    uint32_t t = pcbios_ticks();
    cpu_ww(c, kBda + 0x6C, static_cast<uint16_t>(t));
    cpu_ww(c, kBda + 0x6E, static_cast<uint16_t>(t >> 16));
    cpu_wb(c, kBda + 0x70, 0);
}

long long timer_nextus() { return g_next; }

bool irq_masked(int irq) { return (g_picmask >> irq) & 1; }

bool timer_raise(Cpu* c) {
    long long now = nowus();
    if (now < g_next || irq_masked(0))
        return false;
    long long p = period(g_ch[0]);
    if (cpu_vectorismine(c, 0x08) && cpu_vectorismine(c, 0x1C)) {
        // No handler of the program's: the ticks are counted here, none missed.
        while (g_next <= now) {
            tick(c);
            g_next += p;
        }
        return false;
    }
    if (!(cpu_get(c, CPU_FLAGS) & CPU_IF) && S().wait != WAIT_KEY)
        return false;
    g_next += p;
    if (now - g_next > kCatchUp * p)
        g_next = now + p;
    cpu_interrupt(c, 0x08);
    return true;
}

// The machine's INT 08h: the tick counted, then the user's 1Ch.
void timerint(Cpu* c) {
    tick(c);
    if (!cpu_vectorismine(c, 0x1C))
        cpu_interrupt(c, 0x1C);
}

bool timerport_in(unsigned port, uint8_t* v) {
    switch (port) {
    case 0x40:
    case 0x41:
    case 0x42: {
        Channel& ch = g_ch[port - 0x40];
        uint16_t val = ch.latched ? ch.latch : counter(ch);
        bool hi = ch.access == 2 || (ch.access == 3 && ch.hinext);
        *v = static_cast<uint8_t>(hi ? val >> 8 : val);
        if (ch.access == 3)
            ch.hinext = !ch.hinext;
        if (ch.latched && (ch.access != 3 || !ch.hinext))
            ch.latched = false;
        return true;
    }
    case 0x61:
        // Bit 4 follows the memory refresh, which programs count to wait a moment.
        g_port61 ^= 0x10;
        *v = static_cast<uint8_t>(g_port61 | (((g_port61 & 1) && (nowus() / 500) % 2) ? 0x20 : 0));
        return true;
    case 0x20:
        *v = 0;
        return true;
    case 0x21:
        *v = g_picmask;
        return true;
    default:
        return false;
    }
}

bool timerport_out(unsigned port, uint8_t v) {
    switch (port) {
    case 0x40:
    case 0x41:
    case 0x42: {
        int n = static_cast<int>(port - 0x40);
        Channel& ch = g_ch[n];
        if (ch.access == 1) {
            ch.divisor = v ? v : 65536;
            loaded(n);
        } else if (ch.access == 2) {
            ch.divisor = v ? static_cast<unsigned>(v) << 8 : 65536;
            loaded(n);
        } else if (!ch.hinext) {
            ch.lo = v;
            ch.hinext = true;
        } else {
            unsigned d = ch.lo | (static_cast<unsigned>(v) << 8);
            ch.divisor = d ? d : 65536;
            ch.hinext = false;
            loaded(n);
        }
        return true;
    }
    case 0x43: {
        int n = v >> 6;
        if (n == 3)
            return true;   // read-back: an 8254's, not this timer's
        Channel& ch = g_ch[n];
        int access = (v >> 4) & 3;
        if (access == 0) {
            ch.latch = counter(ch);
            ch.latched = true;
        } else {
            ch.access = access;
        }
        ch.hinext = false;
        return true;
    }
    case 0x61:
        g_port61 = static_cast<uint8_t>(v & 0x0F);
        speaker();
        return true;
    case 0x20:   // end of interrupt: the machine's interrupts need none
        return true;
    case 0x21:
        g_picmask = v;
        return true;
    default:
        return false;
    }
}

int clockservice(Cpu* c) {
    int h, m, s, hs;
    int y, mo, d, wd;
    switch (cpu_hi(c, CPU_AX)) {
    case 0x00:
        cpu_set(c, CPU_CX, cpu_rw(c, kBda + 0x6E));
        cpu_set(c, CPU_DX, cpu_rw(c, kBda + 0x6C));
        cpu_setlo(c, CPU_AX, cpu_rb(c, kBda + 0x70));
        cpu_wb(c, kBda + 0x70, 0);
        return 1;
    case 0x01:
        cpu_ww(c, kBda + 0x6E, cpu_get(c, CPU_CX));
        cpu_ww(c, kBda + 0x6C, cpu_get(c, CPU_DX));
        cpu_wb(c, kBda + 0x70, 0);
        return 1;
    case 0x02:
        dos_gettime(&h, &m, &s, &hs);
        cpu_set(c, CPU_CX, static_cast<uint16_t>((bcd(h) << 8) | bcd(m)));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(bcd(s) << 8));
        cpu_setcarry(c, false);
        return 1;
    case 0x03:
        dos_settime(unbcd(cpu_hi(c, CPU_CX)), unbcd(cpu_lo(c, CPU_CX)),
                    unbcd(cpu_hi(c, CPU_DX)), 0);
        cpu_setcarry(c, false);
        return 1;
    case 0x04:
        dos_getdate(&y, &mo, &d, &wd);
        cpu_set(c, CPU_CX, static_cast<uint16_t>((bcd(y / 100) << 8) | bcd(y % 100)));
        cpu_set(c, CPU_DX, static_cast<uint16_t>((bcd(mo) << 8) | bcd(d)));
        cpu_setcarry(c, false);
        return 1;
    case 0x05:
        dos_setdate(unbcd(cpu_hi(c, CPU_CX)) * 100 + unbcd(cpu_lo(c, CPU_CX)),
                    unbcd(cpu_hi(c, CPU_DX)), unbcd(cpu_lo(c, CPU_DX)));
        cpu_setcarry(c, false);
        return 1;
    default:
        return 0;
    }
}

}  // namespace pcb
