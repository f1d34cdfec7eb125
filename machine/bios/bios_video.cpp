// The video BIOS (interrupt 10h) over the console's video memory: the modes, the pages
// and their cursors, scrolling, characters and attributes, teletype, strings, the
// palette and the DAC; the CRT controller's, the attribute controller's and the DAC's
// ports.
#include <cstring>

#include "machine/bios/bios_internal.h"
#include "machine/bios/pcbios.h"
#include "machine/console/console.h"
#include "machine/cpu/cpu.h"

namespace pcb {

namespace {

enum : uint32_t { kPageBytes = 0x1000 };

// The attribute controller's palette (16 registers and the overscan) and the DAC's 256
// colours of 6 bits each, as a VGA has them after a mode set.
uint8_t g_pal[17];
uint8_t g_dac[256][3];
bool g_coloursown = false;           // the program changed a colour
uint8_t g_attrmode = 0x08;           // the attribute controller's mode: bit 3 blink
int g_dacwrite = 0, g_dacread = 0, g_dacstep = 0;
int g_acindex = 0;
bool g_acdata = false;               // the attribute controller's flip-flop
uint8_t g_crtindex = 0;
uint8_t g_crt[0x20];
uint8_t g_retrace = 0;

void defaultcolours() {
    static const uint8_t pal[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
    std::memcpy(g_pal, pal, sizeof g_pal);
    // The first 64 colours are the EGA's (bits: blue, green, red at two thirds, then at
    // a third); the rest grey, as far as a text mode shows.
    for (int i = 0; i < 256; ++i) {
        if (i < 64) {
            g_dac[i][0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
            g_dac[i][1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
            g_dac[i][2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
        } else {
            uint8_t g = static_cast<uint8_t>((i - 64) * 63 / 191);
            g_dac[i][0] = g_dac[i][1] = g_dac[i][2] = g;
        }
    }
    g_attrmode = 0x08;
    g_coloursown = false;
}

// The 16 text colours as the palette and DAC now make them, to the terminal.
void showcolours() {
    g_coloursown = true;
    uint8_t rgb[16][3];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            rgb[i][k] = static_cast<uint8_t>((g_dac[g_pal[i] & 0x3F][k] & 0x3F) * 255 / 63);
    mach_setpalette(rgb);
}

int curmode() {
    int cols, page;
    return bios_getmode(&cols, &page);
}

int curpage() {
    int cols, page;
    bios_getmode(&cols, &page);
    return page;
}

bool textmode(int m) { return m <= 3 || m == 7; }

int pages() {
    int m = curmode();
    return m <= 3 ? 8 : 1;
}

int columns(int m) {
    switch (m) {
    case 0x00: case 0x01: case 0x04: case 0x05: case 0x0D: case 0x13:
        return 40;
    default:
        return 80;
    }
}

// The text mode's columns and the bytes of a page: 40 and 2 KB in modes 0 and 1.
int tcols() { return curmode() <= 1 ? VID_COLS / 2 : VID_COLS; }
unsigned pagebytes() { return curmode() <= 1 ? kPageBytes / 2 : kPageBytes; }

uint8_t* pagemem(int p) { return mach_videoblock() + pagebytes() * static_cast<unsigned>(p); }

// A page's cursor: the console's for the page shown, the BIOS data area's for the others.
void getpos(Cpu* c, int p, int* row, int* col) {
    if (p == curpage()) {
        int s, e;
        bios_getcursor(row, col, &s, &e);
        return;
    }
    uint16_t w = cpu_rw(c, kBda + 0x50 + 2u * static_cast<unsigned>(p));
    *row = w >> 8;
    *col = w & 0xFF;
}

void setpos(Cpu* c, int p, int row, int col) {
    cpu_ww(c, kBda + 0x50 + 2u * static_cast<unsigned>(p), static_cast<uint16_t>((row << 8) | col));
    if (p == curpage())
        bios_setcursorpos(row, col);
}

// BH as a page: one that does not exist is the page shown.
int pagearg(Cpu* c) {
    int p = cpu_hi(c, CPU_BX);
    return p < pages() ? p : curpage();
}

void writechars(Cpu* c, int p, int ch, int attr, int n, bool withattr) {
    int row, col;
    getpos(c, p, &row, &col);
    uint8_t* v = pagemem(p);
    const int cols = tcols();
    for (int i = 0; i < n; ++i) {
        int cell = row * cols + col + i;
        if (cell >= VID_ROWS * cols || row >= VID_ROWS || col >= cols)
            break;
        v[2 * cell] = static_cast<uint8_t>(ch);
        if (withattr)
            v[2 * cell + 1] = static_cast<uint8_t>(attr);
    }
    mach_update();
}

// Teletype on a page not shown: what the console does on the page shown.
void hiddenteletype(Cpu* c, int p, int ch) {
    int row, col;
    getpos(c, p, &row, &col);
    uint8_t* v = pagemem(p);
    const int cols = tcols();
    switch (ch) {
    case '\r': col = 0; break;
    case '\n': ++row; break;
    case '\b': if (col > 0) --col; break;
    case 7: mach_tone(800, 0); break;
    default:
        if (row < VID_ROWS && col < cols)
            v[2 * (row * cols + col)] = static_cast<uint8_t>(ch);
        if (++col >= cols) {
            col = 0;
            ++row;
        }
    }
    if (row >= VID_ROWS) {
        row = VID_ROWS - 1;
        uint8_t attr = v[2 * (row * cols) + 1];
        std::memmove(v, v + 2 * cols, 2 * static_cast<size_t>(cols) * (VID_ROWS - 1));
        for (int x = 0; x < cols; ++x) {
            v[2 * (row * cols + x)] = ' ';
            v[2 * (row * cols + x) + 1] = attr;
        }
    }
    setpos(c, p, row, col);
}

void teletype(Cpu* c, int p, int ch) {
    if (p != curpage()) {
        hiddenteletype(c, p, ch);
        return;
    }
    if (mach_mode() == MACH_TTY)
        dos_conout(ch);
    else
        bios_teletype(ch);
}

// AH=13h: a string at ES:BP, CX characters (with their attributes when AL bit 1 is set)
// from row DH, column DL of page BH; the cursor stays unless AL bit 0 asks it to move.
void writestring(Cpu* c) {
    int p = pagearg(c);
    int mode = cpu_lo(c, CPU_AX);
    int n = cpu_get(c, CPU_CX);
    int attr = cpu_lo(c, CPU_BX);
    int orow, ocol;
    getpos(c, p, &orow, &ocol);
    setpos(c, p, cpu_hi(c, CPU_DX), cpu_lo(c, CPU_DX));
    uint32_t at = cpu_linear(cpu_get(c, CPU_ES), cpu_get(c, CPU_BP));
    for (int i = 0; i < n; ++i) {
        int ch = cpu_rb(c, at++);
        if (mode & 2)
            attr = cpu_rb(c, at++);
        if (ch == '\r' || ch == '\n' || ch == '\b' || ch == 7) {
            teletype(c, p, ch);
            continue;
        }
        writechars(c, p, ch, attr, 1, true);
        int row, col;
        getpos(c, p, &row, &col);
        if (++col >= tcols()) {
            // Past the last column: on to the next line, scrolling at the bottom.
            teletype(c, p, '\r');
            teletype(c, p, '\n');
        } else {
            setpos(c, p, row, col);
        }
    }
    if (!(mode & 1))
        setpos(c, p, orow, ocol);
}

void setmode(Cpu* c) {
    int al = cpu_lo(c, CPU_AX);
    int m = al & 0x7F;
    bool clear = !(al & 0x80);
    // (Modes 0 and 1, 40 columns, are drawn at 80 with each character two cells wide.)
    bios_setvideomode(m, clear);
    for (int p = 0; p < 8; ++p)
        cpu_ww(c, kBda + 0x50 + 2u * static_cast<unsigned>(p), 0);
    if (g_coloursown) {
        defaultcolours();
        mach_setpalette(nullptr);
    }
    g_attrmode = 0x08;
    video_syncdata(c);   // the mode, its columns and page size, as a program reads them next
}

int palette(Cpu* c) {
    uint8_t al = cpu_lo(c, CPU_AX);
    uint32_t table = cpu_linear(cpu_get(c, CPU_ES), cpu_get(c, CPU_DX));
    unsigned bx = cpu_get(c, CPU_BX);
    switch (al) {
    case 0x00:   // one palette register
        if (cpu_lo(c, CPU_BX) < 17)
            g_pal[cpu_lo(c, CPU_BX)] = cpu_hi(c, CPU_BX);
        showcolours();
        return 1;
    case 0x01:
        g_pal[16] = cpu_hi(c, CPU_BX);
        bios_setborder(cpu_hi(c, CPU_BX));
        return 1;
    case 0x02:   // all 16 and the overscan from ES:DX
        for (int i = 0; i < 17; ++i)
            g_pal[i] = cpu_rb(c, table + static_cast<uint32_t>(i));
        showcolours();
        return 1;
    case 0x03:   // BL 0: bit 7 a bright background; 1: blink
        g_attrmode = static_cast<uint8_t>(cpu_lo(c, CPU_BX) ? (g_attrmode | 0x08)
                                                            : (g_attrmode & ~0x08));
        bios_setblink(cpu_lo(c, CPU_BX) != 0);
        return 1;
    case 0x07:
        cpu_sethi(c, CPU_BX, g_pal[cpu_lo(c, CPU_BX) & 0x0F]);
        return 1;
    case 0x08:
        cpu_sethi(c, CPU_BX, g_pal[16]);
        return 1;
    case 0x09:
        for (int i = 0; i < 17; ++i)
            cpu_wb(c, table + static_cast<uint32_t>(i), g_pal[i]);
        return 1;
    case 0x10:   // one DAC register: DH red, CH green, CL blue
        g_dac[bx & 0xFF][0] = cpu_hi(c, CPU_DX) & 0x3F;
        g_dac[bx & 0xFF][1] = cpu_hi(c, CPU_CX) & 0x3F;
        g_dac[bx & 0xFF][2] = cpu_lo(c, CPU_CX) & 0x3F;
        showcolours();
        return 1;
    case 0x12:   // CX registers from BX, their colours at ES:DX
        for (unsigned i = 0; i < cpu_get(c, CPU_CX) && bx + i < 256; ++i)
            for (unsigned k = 0; k < 3; ++k)
                g_dac[bx + i][k] = cpu_rb(c, table + 3 * i + k) & 0x3F;
        showcolours();
        return 1;
    case 0x15:
        cpu_sethi(c, CPU_DX, g_dac[bx & 0xFF][0]);
        cpu_sethi(c, CPU_CX, g_dac[bx & 0xFF][1]);
        cpu_setlo(c, CPU_CX, g_dac[bx & 0xFF][2]);
        return 1;
    case 0x17:
        for (unsigned i = 0; i < cpu_get(c, CPU_CX) && bx + i < 256; ++i)
            for (unsigned k = 0; k < 3; ++k)
                cpu_wb(c, table + 3 * i + k, g_dac[bx + i][k]);
        return 1;
    case 0x1A:   // the colour page: one page of 256
        cpu_set(c, CPU_BX, 0);
        return 1;
    default:
        return 1;   // the rest changes nothing a terminal shows
    }
}

}  // namespace

void video_begin(Cpu*) {
    defaultcolours();
    g_acdata = false;
    std::memset(g_crt, 0, sizeof g_crt);
}

void video_end(Cpu*) {
    int m = curmode();
    int initial = ((bios_equipment() >> 4) & 3) == 3 ? 7 : 3;
    if (!textmode(m)) {
        // A graphics mode cannot stay behind the program: the text screen comes back.
        bios_setvideomode(initial, 1);
    } else if (m <= 1) {
        // Nor can 40 columns: the page shown comes back in the text mode's 80, its rows
        // where they were (their right halves blank), the cursor with them.
        const int half = VID_COLS / 2;
        static uint8_t rows[VID_ROWS * VID_COLS];
        std::memcpy(rows, pagemem(curpage()), sizeof rows);
        int row, col, s, e;
        bios_getcursor(&row, &col, &s, &e);
        bios_setvideomode(initial, 0);
        uint8_t* v = pagemem(0);
        for (int r = 0; r < VID_ROWS; ++r)
            for (int x = 0; x < VID_COLS; ++x) {
                v[2 * (r * VID_COLS + x)] = x < half ? rows[2 * (r * half + x)] : ' ';
                v[2 * (r * VID_COLS + x) + 1] = x < half ? rows[2 * (r * half + x) + 1] : 0x07;
            }
        bios_setcursorpos(row, col);
        mach_update();
    } else if (curpage() != 0) {
        bios_setpage(0);
    }
    if (g_coloursown) {
        defaultcolours();
        mach_setpalette(nullptr);
    }
    bios_setblink(1);
}

void video_syncdata(Cpu* c) {
    int cols, page, row, col, s, e;
    int mode = bios_getmode(&cols, &page);
    cols = columns(mode);
    bios_getcursor(&row, &col, &s, &e);
    cpu_wb(c, kBda + 0x49, static_cast<uint8_t>(mode));
    cpu_ww(c, kBda + 0x4A, static_cast<uint16_t>(cols));
    cpu_ww(c, kBda + 0x4C, static_cast<uint16_t>(pagebytes()));
    cpu_ww(c, kBda + 0x4E, static_cast<uint16_t>(pagebytes() * static_cast<unsigned>(page)));
    cpu_ww(c, kBda + 0x50 + 2u * static_cast<unsigned>(page),
           static_cast<uint16_t>((row << 8) | col));
    cpu_ww(c, kBda + 0x60, static_cast<uint16_t>((s << 8) | e));
    cpu_wb(c, kBda + 0x62, static_cast<uint8_t>(page));
    cpu_ww(c, kBda + 0x63, mode == 7 ? 0x3B4 : 0x3D4);
    cpu_wb(c, kBda + 0x65, static_cast<uint8_t>(g_attrmode & 0x08 ? 0x29 : 0x09));
    cpu_wb(c, kBda + 0x84, VID_ROWS - 1);
    cpu_ww(c, kBda + 0x85, 16);
}

int video(Cpu* c) {
    int row, col, s, e;
    switch (cpu_hi(c, CPU_AX)) {
    case 0x00:
        setmode(c);
        return 1;
    case 0x01:
        bios_setcursortype(cpu_hi(c, CPU_CX), cpu_lo(c, CPU_CX));
        return 1;
    case 0x02:
        setpos(c, pagearg(c), cpu_hi(c, CPU_DX), cpu_lo(c, CPU_DX));
        return 1;
    case 0x03:
        getpos(c, pagearg(c), &row, &col);
        bios_getcursor(nullptr, nullptr, &s, &e);
        cpu_set(c, CPU_DX, static_cast<uint16_t>((row << 8) | col));
        cpu_set(c, CPU_CX, static_cast<uint16_t>((s << 8) | e));
        return 1;
    case 0x04:   // no light pen
        cpu_sethi(c, CPU_AX, 0);
        return 1;
    case 0x05: {
        int p = cpu_lo(c, CPU_AX);
        if (p >= pages())
            return 1;
        int from = curpage();
        int orow, ocol;
        getpos(c, from, &orow, &ocol);
        cpu_ww(c, kBda + 0x50 + 2u * static_cast<unsigned>(from),
               static_cast<uint16_t>((orow << 8) | ocol));
        uint16_t w = cpu_rw(c, kBda + 0x50 + 2u * static_cast<unsigned>(p));
        bios_setpage(p);
        bios_setcursorpos(w >> 8, w & 0xFF);
        return 1;
    }
    case 0x06:
    case 0x07:
        bios_scroll(cpu_hi(c, CPU_AX) == 0x06, cpu_lo(c, CPU_AX), cpu_hi(c, CPU_BX),
                    cpu_hi(c, CPU_CX), cpu_lo(c, CPU_CX), cpu_hi(c, CPU_DX), cpu_lo(c, CPU_DX));
        return 1;
    case 0x08: {
        int p = pagearg(c);
        getpos(c, p, &row, &col);
        if (row >= VID_ROWS || col >= tcols())
            row = col = 0;
        const uint8_t* v = pagemem(p) + 2 * (row * tcols() + col);
        cpu_set(c, CPU_AX, static_cast<uint16_t>(v[0] | (v[1] << 8)));
        return 1;
    }
    case 0x09:
        writechars(c, pagearg(c), cpu_lo(c, CPU_AX), cpu_lo(c, CPU_BX), cpu_get(c, CPU_CX), true);
        return 1;
    case 0x0A:
        writechars(c, pagearg(c), cpu_lo(c, CPU_AX), 0, cpu_get(c, CPU_CX), false);
        return 1;
    case 0x0B:
        if (cpu_hi(c, CPU_BX) == 0)
            bios_setborder(cpu_lo(c, CPU_BX));
        return 1;
    case 0x0C:   // a pixel: a terminal draws none
        return 1;
    case 0x0D:
        cpu_setlo(c, CPU_AX, 0);
        return 1;
    case 0x0E:
        teletype(c, curpage(), cpu_lo(c, CPU_AX));
        return 1;
    case 0x0F: {
        int m = curmode();
        cpu_set(c, CPU_AX, static_cast<uint16_t>((columns(m) << 8) | m));
        cpu_sethi(c, CPU_BX, static_cast<uint8_t>(curpage()));
        return 1;
    }
    case 0x10:
        return palette(c);
    case 0x11:
        if (cpu_lo(c, CPU_AX) == 0x30) {   // font information: 8 x 16 cells, 25 rows
            cpu_set(c, CPU_CX, 16);
            cpu_setlo(c, CPU_DX, VID_ROWS - 1);
            cpu_set(c, CPU_ES, CPU_BIOSSEG);
            cpu_set(c, CPU_BP, 0xFA6E);
            return 1;
        }
        return 1;   // fonts loaded: the terminal keeps its own
    case 0x12:
        switch (cpu_lo(c, CPU_BX)) {
        case 0x10:   // a VGA with 256 KB
            cpu_set(c, CPU_BX, curmode() == 7 ? 0x0103 : 0x0003);
            cpu_set(c, CPU_CX, 0x0009);
            return 1;
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
            cpu_setlo(c, CPU_AX, 0x12);   // accepted
            return 1;
        default:
            return 0;
        }
    case 0x13:
        writestring(c);
        return 1;
    case 0x1A:
        if (cpu_lo(c, CPU_AX) <= 0x01) {   // display combination: a VGA
            if (cpu_lo(c, CPU_AX) == 0x00)
                cpu_set(c, CPU_BX, curmode() == 7 ? 0x0007 : 0x0008);
            cpu_setlo(c, CPU_AX, 0x1A);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// The CRT controller and status of the other adapter are not fitted: nothing answers.
bool absent(unsigned port) {
    bool mono = curmode() == 7;
    return mono ? (port >= 0x3D0 && port <= 0x3DF) : (port >= 0x3B0 && port <= 0x3BF);
}

bool videoport_in(unsigned port, uint8_t* v) {
    if (absent(port)) {
        *v = 0xFF;
        return true;
    }
    switch (port) {
    case 0x3DA:
    case 0x3BA:
        // The retrace bits toggle, so a program that waits for one goes on at once.
        g_retrace ^= 0x09;
        g_acdata = false;
        *v = g_retrace;
        return true;
    case 0x3D4:
    case 0x3B4:
        *v = g_crtindex;
        return true;
    case 0x3D5:
    case 0x3B5: {
        int row, col, s, e;
        bios_getcursor(&row, &col, &s, &e);
        unsigned loc = static_cast<unsigned>(row * tcols() + col) +
                       pagebytes() / 2 * static_cast<unsigned>(curpage());
        switch (g_crtindex) {
        case 0x0A: *v = static_cast<uint8_t>(s); break;
        case 0x0B: *v = static_cast<uint8_t>(e); break;
        case 0x0E: *v = static_cast<uint8_t>(loc >> 8); break;
        case 0x0F: *v = static_cast<uint8_t>(loc); break;
        default: *v = g_crt[g_crtindex & 0x1F]; break;
        }
        return true;
    }
    case 0x3C1:
        *v = g_acindex < 17 ? g_pal[g_acindex] : (g_acindex == 0x10 ? g_attrmode : 0);
        return true;
    case 0x3C7:
        *v = 0;
        return true;
    case 0x3C8:
        *v = static_cast<uint8_t>(g_dacwrite);
        return true;
    case 0x3C9:
        *v = g_dac[g_dacread][g_dacstep];
        if (++g_dacstep == 3) {
            g_dacstep = 0;
            g_dacread = (g_dacread + 1) & 0xFF;
        }
        return true;
    case 0x3CC:
        *v = curmode() == 7 ? 0x66 : 0x67;
        return true;
    default:
        return false;
    }
}

bool videoport_out(Cpu* c, unsigned port, uint8_t v) {
    if (absent(port))
        return true;
    switch (port) {
    case 0x3D4:
    case 0x3B4:
        g_crtindex = v & 0x1F;
        return true;
    case 0x3D5:
    case 0x3B5: {
        g_crt[g_crtindex] = v;
        int row, col, s, e;
        bios_getcursor(&row, &col, &s, &e);
        if (g_crtindex == 0x0A) {
            bios_setcursortype(v, e);
        } else if (g_crtindex == 0x0B) {
            bios_setcursortype(s, v);
        } else if (g_crtindex == 0x0E || g_crtindex == 0x0F) {
            // The cursor's place in cells from the start of video memory.
            const unsigned cols = static_cast<unsigned>(tcols());
            unsigned loc = static_cast<unsigned>(row) * cols + static_cast<unsigned>(col) +
                           pagebytes() / 2 * static_cast<unsigned>(curpage());
            loc = g_crtindex == 0x0E ? ((loc & 0x00FF) | (static_cast<unsigned>(v) << 8))
                                     : ((loc & 0xFF00) | v);
            unsigned base = pagebytes() / 2 * static_cast<unsigned>(curpage());
            unsigned in = loc >= base ? loc - base : 0;
            setpos(c, curpage(), static_cast<int>(in / cols), static_cast<int>(in % cols));
        }
        return true;
    }
    case 0x3C0:
        if (!g_acdata) {
            g_acindex = v & 0x1F;
        } else if (g_acindex < 16) {
            g_pal[g_acindex] = v & 0x3F;
            showcolours();
        } else if (g_acindex == 0x10) {
            g_attrmode = v;
            bios_setblink((v & 0x08) != 0);
        } else if (g_acindex == 0x11) {
            g_pal[16] = v;
        }
        g_acdata = !g_acdata;
        return true;
    case 0x3C7:
        g_dacread = v;
        g_dacstep = 0;
        return true;
    case 0x3C8:
        g_dacwrite = v;
        g_dacstep = 0;
        return true;
    case 0x3C9:
        g_dac[g_dacwrite][g_dacstep] = v & 0x3F;
        if (++g_dacstep == 3) {
            g_dacstep = 0;
            showcolours();
            g_dacwrite = (g_dacwrite + 1) & 0xFF;
        }
        return true;
    default:
        return false;
    }
}

}  // namespace pcb
