// The BIOS for DOS programs: video (10h), equipment (11h), memory size (12h), system
// services (15h), keyboard (16h), clock (1Ah).
#include "machine/bios/pcbios.h"

#include <poll.h>
#include <time.h>

#include "machine/console/console.h"
#include "machine/cpu/cpu.h"
#include "machine/kernel/doskernel.h"

namespace {

const uint32_t kBda = 0x400;
int g_polls = 0;   // polls in a row that found no key

uint8_t ah(Cpu* c) { return cpu_hi(c, CPU_AX); }
uint8_t al(Cpu* c) { return cpu_lo(c, CPU_AX); }

int bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// A character at the cursor, written n times without moving it (09h, 0Ah).
void writechars(int ch, int attr, int n, bool withattr) {
    int row, col, s, e;
    bios_getcursor(&row, &col, &s, &e);
    uint8_t* v = vram();
    for (int i = 0; i < n; ++i) {
        int cell = row * VID_COLS + col + i;
        if (cell >= VID_CELLS)
            break;
        v[2 * cell] = static_cast<uint8_t>(ch);
        if (withattr)
            v[2 * cell + 1] = static_cast<uint8_t>(attr);
    }
    mach_update();
}

int video(Cpu* c) {
    int row, col, s, e;
    switch (ah(c)) {
    case 0x00:
        bios_setmode(al(c) & 0x7F);
        return 1;
    case 0x01:
        bios_setcursortype(cpu_hi(c, CPU_CX), cpu_lo(c, CPU_CX));
        return 1;
    case 0x02:
        bios_setcursorpos(cpu_hi(c, CPU_DX), cpu_lo(c, CPU_DX));
        return 1;
    case 0x03:
        bios_getcursor(&row, &col, &s, &e);
        cpu_set(c, CPU_DX, static_cast<uint16_t>((row << 8) | col));
        cpu_set(c, CPU_CX, static_cast<uint16_t>((s << 8) | e));
        return 1;
    case 0x05:
        bios_setpage(al(c));
        return 1;
    case 0x06:
    case 0x07:
        bios_scroll(ah(c) == 0x06, al(c), cpu_hi(c, CPU_BX), cpu_hi(c, CPU_CX),
                    cpu_lo(c, CPU_CX), cpu_hi(c, CPU_DX), cpu_lo(c, CPU_DX));
        return 1;
    case 0x08: {
        bios_getcursor(&row, &col, &s, &e);
        const uint8_t* v = vram() + 2 * (row * VID_COLS + col);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(v[0] | (v[1] << 8)));
        return 1;
    }
    case 0x09:
        writechars(al(c), cpu_lo(c, CPU_BX), cpu_get(c, CPU_CX), true);
        return 1;
    case 0x0A:
        writechars(al(c), 0, cpu_get(c, CPU_CX), false);
        return 1;
    case 0x0B:
        if (cpu_hi(c, CPU_BX) == 0)
            bios_setborder(cpu_lo(c, CPU_BX));
        return 1;
    case 0x0E:
        if (mach_mode() == MACH_TTY)
            dos_conout(al(c));
        else
            bios_teletype(al(c));
        return 1;
    case 0x0F: {
        int cols, page;
        int m = bios_getmode(&cols, &page);
        cpu_set(c, CPU_AX, static_cast<uint16_t>((cols << 8) | m));
        cpu_sethi(c, CPU_BX, static_cast<uint8_t>(page));
        return 1;
    }
    case 0x10:   // palette registers: the colours stay the PC's own
        return 1;
    case 0x11:
        if (al(c) == 0x30) {   // font information: 8 x 16 cells, 25 rows
            cpu_set(c, CPU_CX, 16);
            cpu_setlo(c, CPU_DX, VID_ROWS - 1);
            return 1;
        }
        return 0;
    case 0x12:
        if (cpu_lo(c, CPU_BX) == 0x10) {   // an EGA/VGA with 256 KB, colour
            int cols, page;
            cpu_set(c, CPU_BX, static_cast<uint16_t>(bios_getmode(&cols, &page) == 7 ? 0x0103
                                                                                  : 0x0003));
            cpu_set(c, CPU_CX, 0x0009);
            return 1;
        }
        return 0;
    case 0x1A:
        if (al(c) == 0x00) {   // display combination: a VGA
            int cols, page;
            cpu_setlo(c, CPU_AX, 0x1A);
            cpu_set(c, CPU_BX, bios_getmode(&cols, &page) == 7 ? 0x0007 : 0x0008);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Sleep until the terminal has input or the time passes (a program that waits).
void idle(int ms) {
    mach_update();
    int fd = mach_inputfd();
    if (fd < 0) {
        struct timespec ts = {0, ms * 1000000L};
        nanosleep(&ts, nullptr);
        return;
    }
    struct pollfd p[2] = {{fd, POLLIN, 0}, {mach_wakefd(), POLLIN, 0}};
    int n = p[1].fd >= 0 ? 2 : 1;
    int w = mach_inputwait();
    if (w >= 0 && w < ms)
        ms = w;
    if (::poll(p, static_cast<nfds_t>(n), ms) > 0)
        mach_readinput();
}

int keyboard(Cpu* c) {
    uint16_t key = 0;
    switch (ah(c)) {
    case 0x00:
    case 0x10:
        g_polls = 0;
        cpu_set(c, CPU_AX, bios_readkey());
        return 1;
    case 0x01:
    case 0x11: {
        bool found = bios_keyready(&key) != 0;
        pcbios_keypolled(found);
        cpu_setzero(c, !found);
        if (found)
            cpu_set(c, CPU_AX, key);
        return 1;
    }
    case 0x02:
    case 0x12:
        cpu_setlo(c, CPU_AX, bios_shiftflags());
        return 1;
    default:
        return 0;
    }
}

int clockservice(Cpu* c) {
    int h, m, s, hs;
    int y, mo, d, wd;
    switch (ah(c)) {
    case 0x00: {
        uint32_t t = pcbios_ticks();
        cpu_set(c, CPU_CX, static_cast<uint16_t>(t >> 16));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(t));
        cpu_setlo(c, CPU_AX, 0);
        return 1;
    }
    case 0x02:
        dos_gettime(&h, &m, &s, &hs);
        cpu_set(c, CPU_CX, static_cast<uint16_t>((bcd(h) << 8) | bcd(m)));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(bcd(s) << 8));
        cpu_setcarry(c, false);
        return 1;
    case 0x04:
        dos_getdate(&y, &mo, &d, &wd);
        cpu_set(c, CPU_CX, static_cast<uint16_t>((bcd(y / 100) << 8) | bcd(y % 100)));
        cpu_set(c, CPU_DX, static_cast<uint16_t>((bcd(mo) << 8) | bcd(d)));
        cpu_setcarry(c, false);
        return 1;
    default:
        return 0;
    }
}

int system(Cpu* c) {
    switch (ah(c)) {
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

}  // namespace

uint32_t pcbios_ticks() {
    int h, m, s, hs;
    dos_gettime(&h, &m, &s, &hs);
    double secs = h * 3600.0 + m * 60.0 + s + hs / 100.0;
    return static_cast<uint32_t>(secs * 1193180.0 / 65536.0);
}

void pcbios_keypolled(bool found) {
    if (found) {
        g_polls = 0;
        return;
    }
    // A run of empty polls: wait for a key, up to one tick, before answering the next.
    if (++g_polls >= 16)
        idle(55);
}

void pcbios_busy() { g_polls = 0; }

void pcbios_syncdata(Cpu* c) {
    int cols, page, row, col, s, e;
    int mode = bios_getmode(&cols, &page);
    bios_getcursor(&row, &col, &s, &e);
    cpu_ww(c, kBda + 0x10, static_cast<uint16_t>(bios_equipment()));
    cpu_ww(c, kBda + 0x13, static_cast<uint16_t>(bios_memsize()));
    cpu_wb(c, kBda + 0x49, static_cast<uint8_t>(mode));
    cpu_ww(c, kBda + 0x4A, static_cast<uint16_t>(cols));
    cpu_ww(c, kBda + 0x4C, 4096);
    cpu_ww(c, kBda + 0x4E, 0);
    cpu_ww(c, kBda + 0x50, static_cast<uint16_t>((row << 8) | col));
    cpu_ww(c, kBda + 0x60, static_cast<uint16_t>((s << 8) | e));
    cpu_wb(c, kBda + 0x62, 0);
    cpu_ww(c, kBda + 0x63, mode == 7 ? 0x3B4 : 0x3D4);
    uint32_t t = pcbios_ticks();
    cpu_ww(c, kBda + 0x6C, static_cast<uint16_t>(t));
    cpu_ww(c, kBda + 0x6E, static_cast<uint16_t>(t >> 16));
    cpu_wb(c, kBda + 0x84, VID_ROWS - 1);
    cpu_ww(c, kBda + 0x85, 16);
    cpu_wb(c, kBda + 0x17, bios_shiftflags());
    // The key buffer's bounds (its contents stay the console's).
    cpu_ww(c, kBda + 0x80, 0x1E);
    cpu_ww(c, kBda + 0x82, 0x3E);
}

int pcbios_serve(Cpu* c, int vector) {
    switch (vector) {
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
    default:
        return 0;
    }
}
