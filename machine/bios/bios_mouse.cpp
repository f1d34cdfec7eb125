// The mouse driver (interrupt 33h) over the terminal's mouse reports: the position in
// the driver's virtual screen of 640 x 200 (8 x 8 to a character cell), the buttons and
// their counts, mickeys, limits, the text cursor drawn as an attribute swap, and the
// program's event handler (0Ch) called between slices.
#include "machine/bios/bios_internal.h"
#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"

namespace pcb {

namespace {

struct Mouse {
    bool reset = false;            // the program has reset the driver (00h, 21h)
    int shown = -1;                // the cursor shows at 0
    int x = 320, y = 96;
    int minx = 0, maxx = 639, miny = 0, maxy = 199;
    int buttons = 0;               // bit 0 left, 1 right, 2 middle
    int presses[3] = {}, releases[3] = {};
    int pressx[3] = {}, pressy[3] = {}, relx[3] = {}, rely[3] = {};
    int mickx = 0, micky = 0;
    uint16_t scrmask = 0x77FF, curmask = 0x7700;
    bool drawn = false;
    int cell = 0;
    uint16_t saved = 0, put = 0;
    uint16_t hmask = 0, hseg = 0, hoff = 0;   // the event handler
    uint16_t events = 0;           // conditions waiting for it
    bool inhandler = false;
    uint16_t regs[CPU_NREGS] = {};
};

Mouse g_m;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint16_t* cellat(int cell) { return reinterpret_cast<uint16_t*>(vram()) + cell; }

void undraw() {
    if (!g_m.drawn)
        return;
    g_m.drawn = false;
    // Put back what was under it, unless the program has written the cell since.
    if (*cellat(g_m.cell) == g_m.put)
        *cellat(g_m.cell) = g_m.saved;
    mach_update();
}

void draw() {
    undraw();
    if (g_m.shown < 0)
        return;
    // 640 pixels across: 8 to a cell at 80 columns, 16 at 40.
    int cols, page;
    bios_getmode(&cols, &page);
    int cw = VID_COLS * 8 / cols;
    int cell = clamp(g_m.y / 8, 0, VID_ROWS - 1) * cols + clamp(g_m.x / cw, 0, cols - 1);
    g_m.cell = cell;
    g_m.saved = *cellat(cell);
    g_m.put = static_cast<uint16_t>((g_m.saved & g_m.scrmask) ^ g_m.curmask);
    *cellat(cell) = g_m.put;
    g_m.drawn = true;
    mach_update();
}

// The buttons of a report: 0 left, 1 middle, 2 right; the driver's bits and the event
// conditions of 0Ch for each.
const int kBit[3] = {1, 4, 2};
const int kIndex[3] = {0, 2, 1};   // the driver's button numbers (05h, 06h)
const uint16_t kPress[3] = {0x02, 0x20, 0x08};
const uint16_t kRelease[3] = {0x04, 0x40, 0x10};

void report(int code, int col, int row, int release) {
    if (!g_m.reset || (code & 64))
        return;   // the wheel: no button of the driver's
    int nx = clamp(col * 8, g_m.minx, g_m.maxx), ny = clamp(row * 8, g_m.miny, g_m.maxy);
    uint16_t cond = 0;
    if (nx != g_m.x || ny != g_m.y) {
        g_m.mickx += nx - g_m.x;
        g_m.micky += 2 * (ny - g_m.y);
        g_m.x = nx;
        g_m.y = ny;
        cond |= 0x01;
    }
    int b = code & 3;
    if (!(code & 32) && b < 3) {
        int i = kIndex[b];
        if (release) {
            g_m.buttons &= ~kBit[b];
            ++g_m.releases[i];
            g_m.relx[i] = g_m.x;
            g_m.rely[i] = g_m.y;
            cond |= kRelease[b];
        } else {
            g_m.buttons |= kBit[b];
            ++g_m.presses[i];
            g_m.pressx[i] = g_m.x;
            g_m.pressy[i] = g_m.y;
            cond |= kPress[b];
        }
    }
    g_m.events |= cond & g_m.hmask;
    if (cond & 1)
        draw();
}

void resetdriver(Cpu* c) {
    undraw();
    uint16_t keep = g_m.inhandler;
    uint16_t regs[CPU_NREGS];
    for (int r = 0; r < CPU_NREGS; ++r)
        regs[r] = g_m.regs[r];
    g_m = Mouse{};
    g_m.inhandler = keep;
    for (int r = 0; r < CPU_NREGS; ++r)
        g_m.regs[r] = regs[r];
    g_m.reset = true;
    mach_mousereports(1);
    cpu_set(c, CPU_AX, 0xFFFF);
    cpu_set(c, CPU_BX, 2);
}

uint32_t entry33() { return CPU_ENTRY + 4u * 0x33; }

}  // namespace

void mouse_begin(Cpu*) {
    g_m = Mouse{};
    mach_setmousesink(report);
}

void mouse_end(Cpu*) {
    undraw();
    g_m = Mouse{};
    mach_setmousesink(nullptr);
    mach_mousereports(0);
}

bool mouse_raise(Cpu* c) {
    if (!g_m.events || g_m.inhandler || !g_m.hmask)
        return false;
    if (!(cpu_get(c, CPU_FLAGS) & CPU_IF) && S().wait != WAIT_KEY)
        return false;
    for (int r = 0; r < CPU_NREGS; ++r)
        g_m.regs[r] = cpu_get(c, r);
    g_m.inhandler = true;
    // A far call to the handler; its RETF comes back to the machine's entry for 33h.
    cpu_push(c, CPU_BIOSSEG);
    cpu_push(c, static_cast<uint16_t>(entry33()));
    cpu_set(c, CPU_AX, g_m.events);
    cpu_set(c, CPU_BX, static_cast<uint16_t>(g_m.buttons));
    cpu_set(c, CPU_CX, static_cast<uint16_t>(g_m.x));
    cpu_set(c, CPU_DX, static_cast<uint16_t>(g_m.y));
    cpu_set(c, CPU_SI, static_cast<uint16_t>(g_m.mickx));
    cpu_set(c, CPU_DI, static_cast<uint16_t>(g_m.micky));
    cpu_set(c, CPU_CS, g_m.hseg);
    cpu_set(c, CPU_IP, g_m.hoff);
    g_m.events = 0;
    return true;
}

int mouse(Cpu* c) {
    if (g_m.inhandler && cpu_get(c, CPU_CS) == CPU_BIOSSEG && cpu_get(c, CPU_IP) == entry33() + 2) {
        // The handler has returned: the program goes on as it was.
        g_m.inhandler = false;
        for (int r = 0; r < CPU_NREGS; ++r)
            cpu_set(c, r, g_m.regs[r]);
        return 1;
    }
    uint16_t ax = cpu_get(c, CPU_AX), bx = cpu_get(c, CPU_BX);
    uint16_t cx = cpu_get(c, CPU_CX), dx = cpu_get(c, CPU_DX);
    int b = bx < 3 ? bx : 0;
    switch (ax) {
    case 0x00:
    case 0x21:
        resetdriver(c);
        return 1;
    case 0x01:
        if (g_m.shown < 0 && ++g_m.shown == 0)
            draw();
        return 1;
    case 0x02:
        if (g_m.shown-- == 0)
            undraw();
        return 1;
    case 0x03: {
        // A poll: a program that asks again and again with nothing new sleeps, as one
        // that polls the keyboard does, until input or a tick.
        static int lastb = -1, lastx = -1, lasty = -1;
        pcbios_keypolled(g_m.buttons != lastb || g_m.x != lastx || g_m.y != lasty);
        lastb = g_m.buttons;
        lastx = g_m.x;
        lasty = g_m.y;
        cpu_set(c, CPU_BX, static_cast<uint16_t>(g_m.buttons));
        cpu_set(c, CPU_CX, static_cast<uint16_t>(g_m.x));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(g_m.y));
        return 1;
    }
    case 0x04:
        g_m.x = clamp(static_cast<int16_t>(cx), g_m.minx, g_m.maxx);
        g_m.y = clamp(static_cast<int16_t>(dx), g_m.miny, g_m.maxy);
        if (g_m.shown == 0)
            draw();
        return 1;
    case 0x05:
    case 0x06: {
        bool press = ax == 0x05;
        pcbios_keypolled((press ? g_m.presses[b] : g_m.releases[b]) != 0);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(g_m.buttons));
        cpu_set(c, CPU_BX, static_cast<uint16_t>(press ? g_m.presses[b] : g_m.releases[b]));
        cpu_set(c, CPU_CX, static_cast<uint16_t>(press ? g_m.pressx[b] : g_m.relx[b]));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(press ? g_m.pressy[b] : g_m.rely[b]));
        (press ? g_m.presses[b] : g_m.releases[b]) = 0;
        return 1;
    }
    case 0x07:
    case 0x08: {
        int lo = static_cast<int16_t>(cx), hi = static_cast<int16_t>(dx);
        if (lo > hi) {
            int t = lo;
            lo = hi;
            hi = t;
        }
        if (ax == 0x07) {
            g_m.minx = lo;
            g_m.maxx = hi;
            g_m.x = clamp(g_m.x, lo, hi);
        } else {
            g_m.miny = lo;
            g_m.maxy = hi;
            g_m.y = clamp(g_m.y, lo, hi);
        }
        return 1;
    }
    case 0x0A:
        if (bx == 0) {   // the software cursor: screen and cursor masks
            g_m.scrmask = cx;
            g_m.curmask = dx;
            if (g_m.shown == 0)
                draw();
        }
        return 1;
    case 0x0B:
        pcbios_keypolled(g_m.mickx != 0 || g_m.micky != 0);
        cpu_set(c, CPU_CX, static_cast<uint16_t>(g_m.mickx));
        cpu_set(c, CPU_DX, static_cast<uint16_t>(g_m.micky));
        g_m.mickx = g_m.micky = 0;
        return 1;
    case 0x0C:
        g_m.hmask = cx;
        g_m.hseg = cpu_get(c, CPU_ES);
        g_m.hoff = dx;
        g_m.events = 0;
        return 1;
    case 0x14: {
        uint16_t om = g_m.hmask, os = g_m.hseg, oo = g_m.hoff;
        g_m.hmask = cx;
        g_m.hseg = cpu_get(c, CPU_ES);
        g_m.hoff = dx;
        cpu_set(c, CPU_CX, om);
        cpu_set(c, CPU_ES, os);
        cpu_set(c, CPU_DX, oo);
        return 1;
    }
    case 0x15:   // the state to save: nothing the program must keep
        cpu_set(c, CPU_BX, 0);
        return 1;
    case 0x1B:
        cpu_set(c, CPU_BX, 50);
        cpu_set(c, CPU_CX, 50);
        cpu_set(c, CPU_DX, 50);
        return 1;
    case 0x1E:
        cpu_set(c, CPU_BX, 0);
        return 1;
    case 0x24:   // version 7.00, a PS/2 mouse
        cpu_set(c, CPU_BX, 0x0700);
        cpu_set(c, CPU_CX, 0x0400);
        return 1;
    default:
        // The graphics cursor, speeds, ratios, pages, light pen: nothing to draw.
        return 1;
    }
}

}  // namespace pcb
