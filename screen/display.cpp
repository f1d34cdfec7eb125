// The display: every layer composes its output in the shadow buffer; only the span that
// changed since the last flush is copied to video memory.
#include "screen/display.h"

#include <cstring>

#include "machine/console/console.h"
#include "dos/syserr.h"
#include "dos/alloc.h"

namespace {

enum { ROWS = 25, COLS = 80, CELLS = ROWS * COLS };

CELL shadow[CELLS];

// The dirty range: lowest and highest changed cell. Empty is low = last cell,
// high = first cell, so min/max with a written span always gives the right range.
int dlow = CELLS - 1;
int dhigh = 0;
int ddirty = 0;

// The start-up cursor shape, read at the first cursor change.
int shapekept = 0;
int shapestart = 6;
int shapeend = 7;

// The curtain: the screen saved by Dcurtain for Dreveal.
CELL* curtain = nullptr;
int curtainmono = 0;

void resetdirty() {
    dlow = CELLS - 1;
    dhigh = 0;
    ddirty = 0;
}

void extend(int lo, int hi) {
    if (lo < dlow) dlow = lo;
    if (hi > dhigh) dhigh = hi;
    ddirty = 1;
}

void keepshape() {
    if (shapekept) return;
    vgetcursor(nullptr, nullptr, &shapestart, &shapeend);
    shapekept = 1;
}

// Clip a rectangle to the screen; 0 when nothing is left.
int cliprect(const RECT* r, int* t, int* l, int* b, int* rt) {
    *t = r->top < 0 ? 0 : r->top;
    *l = r->left < 0 ? 0 : r->left;
    *b = r->bottom > ROWS - 1 ? ROWS - 1 : r->bottom;
    *rt = r->right > COLS - 1 ? COLS - 1 : r->right;
    return *t <= *b && *l <= *rt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Video BIOS wrappers.

void vsetmode(int mode) { bios_setmode(mode); }

int vgetmode(int* mode, int* cols, int* page) {
    int c = 80, p = 0;
    int m = bios_getmode(&c, &p);
    if (mode) *mode = m;
    if (cols) *cols = c;
    if (page) *page = p;
    return m;
}

void vsetcursor(int start, int end) { bios_setcursortype(start, end); }

void vsetpos(int row, int col) { bios_setcursorpos(row, col); }

void vgetcursor(int* row, int* col, int* start, int* end) {
    int r = 0, c = 0, s = 0, e = 0;
    bios_getcursor(&r, &c, &s, &e);
    // A monochrome adapter's BIOS may report the colour default underline (6-7);
    // on a machine equipped as monochrome that is really lines 11-12.
    if (s == 6 && e == 7) {
        int mono = 0;
        equipment(nullptr, nullptr, nullptr, nullptr, nullptr, &mono, nullptr);
        if (mono) {
            s = 11;
            e = 12;
        }
    }
    if (row) *row = r;
    if (col) *col = c;
    if (start) *start = s;
    if (end) *end = e;
}

void vsetpage(int page) { bios_setpage(page); }

void vsetborder(int colour) { bios_setborder(colour); }

void vputc(int ch) { bios_teletype(ch); }

unsigned equipment(int* printers, int* serial, int* floppies, int* videomode, int* columns, int* mono,
                   int* coproc) {
    unsigned w = bios_equipment();
    int vm = (w >> 4) & 3;
    if (printers) *printers = (w >> 14) & 3;
    if (serial) *serial = (w >> 9) & 7;
    if (floppies) *floppies = ((w >> 6) & 3) + 1;
    if (videomode) *videomode = vm;
    if (columns) *columns = vm == 1 ? 40 : 80;
    if (mono) *mono = vm == 3;
    if (coproc) *coproc = (w >> 1) & 1;
    return w;
}

void Chalf(int* start, int* end) {
    if (vgetmode(nullptr, nullptr, nullptr) == 7) {
        *start = 7;
        *end = 13;
    } else {
        *start = 4;
        *end = 7;
    }
}

// ---------------------------------------------------------------------------
// Start and end.

void Dinit() {
    resetdirty();
    if (vgetmode(nullptr, nullptr, nullptr) != 7) vsetmode(3);
    vsetpage(0);
    Dcursor(0);
}

void Dterm() {
    for (int i = 0; i < CELLS; i++) shadow[i] = CELL{' ', 7};
    extend(0, CELLS - 1);
    Dflush();
    vsetborder(0);
    Dgoto(ROWS - 1, 0);
    Dcursorshape(-1, 0);
    mach_update();
}

int Drows() { return ROWS; }
int Dcols() { return COLS; }

CELL* Dbuffer() { return shadow; }

int Ddirty(int* low, int* high) {
    if (low) *low = dlow;
    if (high) *high = dhigh;
    return ddirty;
}

// ---------------------------------------------------------------------------
// Writing into the shadow buffer.

void Dputs(int row, int col, int count, const char* text, int attr) {
    if (row < 0 || row >= ROWS || col >= COLS || !text) return;
    if (count > COLS - col) count = COLS - col;
    CELL* line = shadow + row * COLS;
    int first = -1, last = -1;
    for (int i = 0; i < count && text[i]; i++) {
        int c = col + i;
        if (c < 0) continue;
        line[c].ch = static_cast<uint8_t>(text[i]);
        line[c].attr = static_cast<uint8_t>(attr);
        if (first < 0) first = c;
        last = c;
    }
    if (first >= 0) extend(row * COLS + first, row * COLS + last);
}

void Dputcells(int row, int col, const CELL* cells, int count) {
    if (row < 0 || row >= ROWS || col < 0 || col >= COLS || !cells) return;
    if (count > COLS - col) count = COLS - col;
    if (count <= 0) return;
    std::memmove(shadow + row * COLS + col, cells, count * sizeof(CELL));
    extend(row * COLS + col, row * COLS + col + count - 1);
}

void Dfill(const RECT* r, int ch, int attr) {
    int t, l, b, rt;
    if (!r || !cliprect(r, &t, &l, &b, &rt)) return;
    CELL cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)};
    if (l == 0 && rt == COLS - 1) {
        // Full width: one run over all the rows.
        CELL* p = shadow + t * COLS;
        for (int i = 0, n = (b - t + 1) * COLS; i < n; i++) p[i] = cell;
    } else if (l == rt) {
        for (int row = t; row <= b; row++) shadow[row * COLS + l] = cell;
    } else {
        for (int row = t; row <= b; row++) {
            CELL* p = shadow + row * COLS;
            for (int c = l; c <= rt; c++) p[c] = cell;
        }
    }
    extend(t * COLS + l, b * COLS + rt);
}

int Dscroll(const RECT* r, int dir, int count) {
    int t, l, b, rt;
    if (!r || count <= 0 || !cliprect(r, &t, &l, &b, &rt)) return 1;
    // Keep the destination on the screen: what would move off it is dropped.
    int dr = 0, dc = 0;
    switch (dir) {
    case DIR_UP:
        if (t < count) t = count;
        dr = -count;
        break;
    case DIR_DOWN:
        if (b > ROWS - 1 - count) b = ROWS - 1 - count;
        dr = count;
        break;
    case DIR_LEFT:
        if (l < count) l = count;
        dc = -count;
        break;
    case DIR_RIGHT:
        if (rt > COLS - 1 - count) rt = COLS - 1 - count;
        dc = count;
        break;
    default:
        return 1;
    }
    if (t > b || l > rt) return 1;
    int width = rt - l + 1;
    if (dc == 0 && l == 0 && rt == COLS - 1) {
        // Full-width vertical move: one block move.
        std::memmove(shadow + (t + dr) * COLS, shadow + t * COLS, (b - t + 1) * COLS * sizeof(CELL));
    } else if (dr < 0 || dc != 0) {
        // Up, left and right: top row first never overwrites unread source.
        for (int row = t; row <= b; row++)
            std::memmove(shadow + (row + dr) * COLS + l + dc, shadow + row * COLS + l, width * sizeof(CELL));
    } else {
        for (int row = b; row >= t; row--)
            std::memmove(shadow + (row + dr) * COLS + l, shadow + row * COLS + l, width * sizeof(CELL));
    }
    extend((t + dr) * COLS + l + dc, (b + dr) * COLS + rt + dc);
    return 1;
}

// ---------------------------------------------------------------------------
// Video memory.

void vidcopy(int offset, int cells, int to_screen) {
    if (offset < 0 || cells <= 0 || offset + cells > CELLS) return;
    // The machine's video memory has no retrace to wait for and shows no snow, so the
    // colour adapter needs no timed bursts: one copy in either direction.
    mach_vidcopy(offset, reinterpret_cast<uint8_t*>(shadow + offset), cells, to_screen);
}

void Dflush() {
    if (!ddirty) return;
    vidcopy(dlow, dhigh - dlow + 1, 1);
    resetdirty();
}

void Dflushstatus() {
    if (!ddirty) return;
    vidcopy((ROWS - 1) * COLS, COLS, 1);
}

int Dchanged() {
    const uint8_t* vm = vram();
    for (int i = 0; i < CELLS; i++) {
        if (ddirty && i >= dlow && i <= dhigh)
            continue;
        if (vm[2 * i] != shadow[i].ch || vm[2 * i + 1] != shadow[i].attr)
            return 1;
    }
    return 0;
}

void Dsnap(CELL** rows) {
    vidcopy(0, CELLS, 0);
    if (!rows) return;
    for (int i = 0; i < ROWS; i++)
        if (rows[i]) std::memcpy(rows[i], shadow + i * COLS, COLS * sizeof(CELL));
}

// ---------------------------------------------------------------------------
// The cursor.

void Dgoto(int row, int col) { vsetpos(row, col); }

void Dcursor(int on) {
    keepshape();
    if (on)
        vsetcursor(CBLOCK_START, CBLOCK_END);
    else
        vsetcursor(32, 0);
}

void Dcursorshape(int start, int end) {
    keepshape();
    if (start == -1)
        vsetcursor(shapestart, shapeend);
    else
        vsetcursor(start, end);
}

// ---------------------------------------------------------------------------
// The curtain around a full-screen interlude.

void Dcurtain(int ch, int attr) {
    curtainmono = vgetmode(nullptr, nullptr, nullptr) == 7;
    // A second curtain keeps the screen saved first: that is the one to bring back.
    if (!curtain) {
        curtain = static_cast<CELL*>(zalloc(CELLS * sizeof(CELL)));
        std::memcpy(curtain, shadow, sizeof shadow);
    }
    CELL cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)};
    for (int i = 0; i < CELLS; i++) shadow[i] = cell;
    extend(0, CELLS - 1);
}

void Dreveal() {
    if (!curtain) return;
    uint8_t* vm = vram();
    // Column pairs from the centre (39 and 40) out to the edges (0 and 79). Each pair
    // is written into video memory and shown, then a short pause.
    for (int k = COLS / 2 - 1, step = 1; k >= 0; k--, step += 2) {
        const int pair[2] = {k, k + step};
        for (int c : pair) {
            for (int row = 0; row < ROWS; row++) {
                const CELL& cell = curtain[row * COLS + c];
                vm[(row * COLS + c) * 2] = cell.ch;
                vm[(row * COLS + c) * 2 + 1] = cell.attr;
            }
        }
        mach_update();
        bios_wait(curtainmono ? 2000 : 3000);
    }
    std::memcpy(shadow, curtain, sizeof shadow);
    dfree(curtain);
    curtain = nullptr;
}

void Dbeep() { vputc(7); }
